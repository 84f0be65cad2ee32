# The committed board model files are exactly what tools/boardgen writes.
# -DBOARDGEN=<generator> -DSOURCE_DIR=<repository> -DWORK_DIR=<scratch folder>
file(REMOVE_RECURSE "${WORK_DIR}")
execute_process(COMMAND "${BOARDGEN}" "${WORK_DIR}" RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "boardgen failed: ${status}")
endif()
foreach(file assets/models/halvek_runtime.glb assets/meshes/Halvek_v2.0.obj assets/meshes/Halvek_v2.0.mtl)
  execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files "${WORK_DIR}/${file}" "${SOURCE_DIR}/${file}"
                  RESULT_VARIABLE differs)
  if(NOT differs EQUAL 0)
    message(FATAL_ERROR "${file} differs from what tools/boardgen writes: run `build/tools/boardgen/boardgen .` and commit the result")
  endif()
endforeach()
