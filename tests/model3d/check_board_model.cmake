# The committed board model files and loader fixtures are exactly what
# tools/boardgen writes.
# -DBOARDGEN=<generator> -DSOURCE_DIR=<repository> -DWORK_DIR=<scratch folder>
file(REMOVE_RECURSE "${WORK_DIR}")
execute_process(COMMAND "${BOARDGEN}" "${WORK_DIR}" RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "boardgen failed: ${status}")
endif()
set(fix "run `build/tools/boardgen/boardgen .` and commit the result")
file(GLOB written RELATIVE "${WORK_DIR}" "${WORK_DIR}/tests/model3d/fixtures/*.glb")
file(GLOB committed RELATIVE "${SOURCE_DIR}" "${SOURCE_DIR}/tests/model3d/fixtures/*.glb")
list(SORT written)
list(SORT committed)
if(NOT written STREQUAL committed)
  message(FATAL_ERROR "the committed fixtures (${committed}) are not the ones tools/boardgen writes (${written}): ${fix}")
endif()
foreach(file assets/models/halvek_runtime.glb assets/meshes/Halvek_v2.0.obj assets/meshes/Halvek_v2.0.mtl ${written})
  execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files "${WORK_DIR}/${file}" "${SOURCE_DIR}/${file}"
                  RESULT_VARIABLE differs)
  if(NOT differs EQUAL 0)
    message(FATAL_ERROR "${file} differs from what tools/boardgen writes: ${fix}")
  endif()
endforeach()
