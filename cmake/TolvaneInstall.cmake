# Installation and the Debian package.
#
#   cmake --install build --prefix /usr/local      (or DESTDIR=... for a scratch root)
#   cpack --config build/CPackConfig.cmake -B build/package   (tolvane_<version>_<arch>.deb)
#
# Layout under the prefix:
#   bin/tolvane, bin/tolvane-cli, bin/tolvane-devsim
#   share/tolvane/assets/...              found by resource_path() from bin/
#   share/applications/<id>.desktop
#   share/metainfo/<id>.metainfo.xml
#   share/icons/hicolor/<n>x<n>/apps/<id>.png
#   share/doc/tolvane/                    README, serial-port udev rule example
include(GNUInstallDirs)

# The desktop identity: the desktop entry, the AppStream component, the icon
# name and the application's desktop file name all carry it.
set(TOLVANE_APP_ID "com.ostrik.Tolvane")
set(TOLVANE_ICON_SIZES 16 22 24 32 48 64 128 256 512)
# Debian packages the application needs besides the libraries it links
# (those dpkg-shlibdeps finds): plug-ins Qt loads at run time. A folder that
# needs another one adds it from its own CMakeLists.txt:
#   set_property(GLOBAL APPEND PROPERTY TOLVANE_DEB_DEPENDS libqt6sql6-sqlite)
get_property(TOLVANE_DEB_DEPENDS GLOBAL PROPERTY TOLVANE_DEB_DEPENDS)
list(APPEND TOLVANE_DEB_DEPENDS qt6-qpa-plugins)
list(APPEND TOLVANE_DEB_RECOMMENDS qt6-wayland)

set(_pkg "${PROJECT_SOURCE_DIR}/packaging/linux")
set(_gen "${PROJECT_BINARY_DIR}/packaging")

foreach(_exe tolvane tolvane-cli tolvane-devsim)
  if(TARGET ${_exe})
    install(TARGETS ${_exe} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  endif()
endforeach()

install(DIRECTORY "${PROJECT_SOURCE_DIR}/assets/" DESTINATION "${CMAKE_INSTALL_DATADIR}/tolvane/assets"
        PATTERN "*.ico" EXCLUDE)
install(FILES "${PROJECT_SOURCE_DIR}/README.md" "${_pkg}/70-tolvane-serial.rules.example"
        DESTINATION "${CMAKE_INSTALL_DATADIR}/doc/tolvane")

if(TARGET tolvane_ui_foundation)
  string(TIMESTAMP TOLVANE_RELEASE_DATE "%Y-%m-%d" UTC)
  set(TOLVANE_RELEASE_VERSION "${PROJECT_VERSION}")
  configure_file("${_pkg}/tolvane.desktop.in" "${_gen}/${TOLVANE_APP_ID}.desktop" @ONLY)
  configure_file("${_pkg}/tolvane.metainfo.xml.in" "${_gen}/${TOLVANE_APP_ID}.metainfo.xml" @ONLY)
  install(FILES "${_gen}/${TOLVANE_APP_ID}.desktop" DESTINATION "${CMAKE_INSTALL_DATADIR}/applications")
  install(FILES "${_gen}/${TOLVANE_APP_ID}.metainfo.xml" DESTINATION "${CMAKE_INSTALL_DATADIR}/metainfo")

  # The brand badge at the hicolor sizes, drawn by the same code as the
  # window icon.
  add_executable(tolvane_render_icons "${_pkg}/render_icons.cpp")
  target_link_libraries(tolvane_render_icons PRIVATE tolvane_ui_foundation Qt6::Gui)
  set(_icons)
  foreach(_size ${TOLVANE_ICON_SIZES})
    list(APPEND _icons "${_gen}/hicolor/${_size}x${_size}/apps/${TOLVANE_APP_ID}.png")
  endforeach()
  add_custom_command(
    OUTPUT ${_icons}
    COMMAND ${CMAKE_COMMAND} -E env QT_QPA_PLATFORM=offscreen
            $<TARGET_FILE:tolvane_render_icons> "${_gen}/hicolor" "${TOLVANE_APP_ID}" ${TOLVANE_ICON_SIZES}
    DEPENDS tolvane_render_icons "${PROJECT_SOURCE_DIR}/assets/logos/delvor-symbol-light.png"
    COMMENT "Rendering the application icon")
  add_custom_target(tolvane_icons ALL DEPENDS ${_icons})
  install(DIRECTORY "${_gen}/hicolor" DESTINATION "${CMAKE_INSTALL_DATADIR}/icons")
  if(TARGET tolvane)
    target_compile_definitions(tolvane PRIVATE TOLVANE_APP_ID="${TOLVANE_APP_ID}")
  endif()
endif()

# ---------------------------------------------------------------- Debian package
set(CPACK_GENERATOR "DEB")
set(CPACK_PACKAGE_NAME "tolvane")
set(CPACK_PACKAGE_VENDOR "DELVOR Teknoloji")
set(CPACK_PACKAGE_CONTACT "DELVOR Teknoloji <support@${TOLVANE_DOCUMENTATION_HOST}>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Configure and monitor Halvek and Gantrel rocketry avionics")
set(CPACK_PACKAGE_DESCRIPTION
    "Tolvane configures and monitors the Halvek flight computer and the Gantrel LoRa ground station over USB or Bluetooth serial or TCP. It includes tolvane-cli, a command-line front end, and tolvane-devsim, simulated devices.")
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGING_INSTALL_PREFIX "/usr")
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION "electronics")
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://${TOLVANE_DOCUMENTATION_HOST}/")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
list(REMOVE_DUPLICATES TOLVANE_DEB_DEPENDS)
string(REPLACE ";" ", " CPACK_DEBIAN_PACKAGE_DEPENDS "${TOLVANE_DEB_DEPENDS}")
string(REPLACE ";" ", " CPACK_DEBIAN_PACKAGE_RECOMMENDS "${TOLVANE_DEB_RECOMMENDS}")
set(CPACK_THREADS 0)
include(CPack)

# `cmake --install` into a scratch prefix, checked (tests/install/).
if(TARGET tolvane AND TARGET tolvane_icons)
  find_program(BASH_PROGRAM bash)
  if(BASH_PROGRAM)
    add_test(NAME install_layout
             COMMAND ${BASH_PROGRAM} ${PROJECT_SOURCE_DIR}/tests/install/check_install.sh ${PROJECT_BINARY_DIR}
                     ${TOLVANE_APP_ID} ${TOLVANE_ICON_SIZES})
    set_tests_properties(install_layout PROPERTIES TIMEOUT 240)
  endif()
endif()
