# Reader of flight-simulation CSV exports (libFuzzer; TOLVANE_FUZZ=ON).
tolvane_add_fuzzer(NAME fuzz_simulation_import SOURCES ${CMAKE_CURRENT_LIST_DIR}/fuzz_simulation_import.cpp
  LIBS tolvane_records)
