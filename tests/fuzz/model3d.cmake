# GLB loader and the MTL/OBJ line scanners (libFuzzer; TOLVANE_FUZZ=ON).
tolvane_add_fuzzer(NAME fuzz_glb_loader SOURCES ${CMAKE_CURRENT_LIST_DIR}/fuzz_glb_loader.cpp LIBS tolvane_model3d)
