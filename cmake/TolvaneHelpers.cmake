# Helpers shared by the test and benchmark folders.

# Adds every sub-folder of DIR that has a CMakeLists.txt. Tests, tools and
# benchmarks of a layer this build leaves out skip themselves (their LIBS
# name a target that does not exist).
function(tolvane_add_subfolders dir)
  file(GLOB _entries LIST_DIRECTORIES true CONFIGURE_DEPENDS "${dir}/*")
  list(SORT _entries)
  foreach(_e ${_entries})
    if(IS_DIRECTORY "${_e}" AND EXISTS "${_e}/CMakeLists.txt")
      add_subdirectory("${_e}")
    endif()
  endforeach()
endfunction()

# tolvane_add_test(NAME <name> SOURCES <files...> [LIBS <targets...>]
#                  [GUI] [GL] [TIMEOUT <seconds>] [LABELS <labels...>])
# One Qt Test executable registered with CTest. Each test gets its own
# settings home so nothing touches the user's real settings store.
# GUI runs it on the offscreen platform; GL runs it under xvfb-run on xcb.
function(tolvane_add_test)
  cmake_parse_arguments(T "GUI;GL" "NAME;TIMEOUT" "SOURCES;LIBS;LABELS" ${ARGN})
  foreach(_lib ${T_LIBS})
    if(NOT TARGET ${_lib})
      return()  # a layer this build leaves out (e.g. the interface)
    endif()
  endforeach()
  add_executable(${T_NAME} ${T_SOURCES})
  target_link_libraries(${T_NAME} PRIVATE Qt6::Test ${T_LIBS})
  tolvane_support_root(${T_NAME})
  set(_home "${CMAKE_BINARY_DIR}/test-home/${T_NAME}")
  # Map tiles go to a closed port on this machine unless a test starts its
  # own tile server: no test reaches a public tile server.
  set(_env "XDG_CONFIG_HOME=${_home}/config;XDG_CACHE_HOME=${_home}/cache;XDG_DATA_HOME=${_home}/data;LOCALAPPDATA=${_home}/localappdata;HOME=${_home};TOLVANE_TILE_URL=http://127.0.0.1:9/{z}/{x}/{y}.png")
  if(T_GL)
    find_program(XVFB_RUN xvfb-run REQUIRED)
    add_test(NAME ${T_NAME} COMMAND ${XVFB_RUN} -a -s "-screen 0 1920x1080x24" $<TARGET_FILE:${T_NAME}>)
    list(APPEND _env "QT_QPA_PLATFORM=xcb")
  else()
    add_test(NAME ${T_NAME} COMMAND ${T_NAME})
    if(T_GUI)
      list(APPEND _env "QT_QPA_PLATFORM=offscreen")
    endif()
  endif()
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 300)
  endif()
  set_tests_properties(${T_NAME} PROPERTIES ENVIRONMENT "${_env}" TIMEOUT ${T_TIMEOUT})
  if(T_LABELS)
    set_tests_properties(${T_NAME} PROPERTIES LABELS "${T_LABELS}")
  endif()
endfunction()

# tolvane_add_bench(NAME <name> SOURCES <files...> [LIBS <targets...>])
function(tolvane_add_bench)
  cmake_parse_arguments(B "" "NAME" "SOURCES;LIBS" ${ARGN})
  foreach(_lib ${B_LIBS})
    if(NOT TARGET ${_lib})
      return()  # a layer this build leaves out (e.g. the interface)
    endif()
  endforeach()
  add_executable(${B_NAME} ${B_SOURCES})
  target_link_libraries(${B_NAME} PRIVATE benchmark::benchmark ${B_LIBS})
  tolvane_support_root(${B_NAME})
endfunction()

# tolvane_add_fuzzer(NAME <name> SOURCES <files...> [LIBS <targets...>])
# Only built with TOLVANE_FUZZ=ON (clang).
function(tolvane_add_fuzzer)
  if(NOT TOLVANE_FUZZ)
    return()
  endif()
  cmake_parse_arguments(F "" "NAME" "SOURCES;LIBS" ${ARGN})
  add_executable(${F_NAME} ${F_SOURCES})
  target_link_libraries(${F_NAME} PRIVATE ${F_LIBS})
  target_link_options(${F_NAME} PRIVATE -fsanitize=fuzzer)
  tolvane_support_root(${F_NAME})
endfunction()

# tolvane_export_headers(<target> <files...>)
# Gives TARGET its own include root under the build folder, holding links to
# the headers among FILES at their paths from the repository root, so users
# still write "core/link.h". A target sees the headers of the libraries it
# links and no others: an include across a layer that is not linked does not
# build. Headers ending in "_p.h" are the library's own and go to a second
# root that only the library itself sees.
function(tolvane_export_headers target)
  set(_public "${PROJECT_BINARY_DIR}/include/${target}")
  set(_private "${PROJECT_BINARY_DIR}/include-private/${target}")
  file(REMOVE_RECURSE "${_public}" "${_private}")
  file(MAKE_DIRECTORY "${_public}")
  set(_has_private OFF)
  foreach(_src ${ARGN})
    if(NOT _src MATCHES "\\.h$")
      continue()
    endif()
    get_filename_component(_abs "${_src}" ABSOLUTE BASE_DIR "${CMAKE_CURRENT_SOURCE_DIR}")
    file(RELATIVE_PATH _rel "${PROJECT_SOURCE_DIR}" "${_abs}")
    if(_rel MATCHES "^\\.\\.")
      continue()  # generated outside the source tree; exported by its own rule
    endif()
    if(_src MATCHES "_p\\.h$")
      set(_link "${_private}/${_rel}")
      set(_has_private ON)
    else()
      set(_link "${_public}/${_rel}")
    endif()
    get_filename_component(_dir "${_link}" DIRECTORY)
    file(MAKE_DIRECTORY "${_dir}")
    file(CREATE_LINK "${_abs}" "${_link}" SYMBOLIC)
  endforeach()
  target_include_directories(${target} PUBLIC "$<BUILD_INTERFACE:${_public}>")
  if(_has_private)
    target_include_directories(${target} PRIVATE "${_private}")
  endif()
endfunction()

# tolvane_library(<target> SOURCES <files...> [LINKS <libs...>])
# A static library of the listed files; its users include its headers by their
# path from the repository root ("core/link.h"), through its include root.
function(tolvane_library target)
  cmake_parse_arguments(L "" "" "SOURCES;LINKS" ${ARGN})
  add_library(${target} STATIC ${L_SOURCES})
  tolvane_export_headers(${target} ${L_SOURCES})
  target_link_libraries(${target} PUBLIC ${L_LINKS})
endfunction()

# The include root of tests, benchmarks and tools: their shared support
# headers ("tests/support/...") and nothing else; library headers come with
# the libraries they link.
function(tolvane_support_root target)
  set(_root "${PROJECT_BINARY_DIR}/include/support")
  if(NOT EXISTS "${_root}/tests")
    file(MAKE_DIRECTORY "${_root}")
    file(CREATE_LINK "${PROJECT_SOURCE_DIR}/tests" "${_root}/tests" SYMBOLIC)
  endif()
  target_include_directories(${target} PRIVATE "${_root}")
endfunction()

# tolvane_add_tool(NAME <name> SOURCES <files...> [LIBS <targets...>])
# A developer tool built with the tests but not registered with CTest.
function(tolvane_add_tool)
  cmake_parse_arguments(T "" "NAME" "SOURCES;LIBS" ${ARGN})
  foreach(_lib ${T_LIBS})
    if(NOT TARGET ${_lib})
      return()  # a layer this build leaves out (e.g. the interface)
    endif()
  endforeach()
  add_executable(${T_NAME} ${T_SOURCES})
  target_link_libraries(${T_NAME} PRIVATE ${T_LIBS})
  tolvane_support_root(${T_NAME})
endfunction()
