# Request handling of the simulated device (libFuzzer; TOLVANE_FUZZ=ON).
if(TARGET tolvane_sim)
  tolvane_add_fuzzer(NAME fuzz_sim SOURCES ${CMAKE_CURRENT_LIST_DIR}/fuzz_sim.cpp LIBS tolvane_sim)
endif()
