# Archive file parser of the flight records (libFuzzer; TOLVANE_FUZZ=ON).
tolvane_add_fuzzer(NAME fuzz_archive_parser SOURCES ${CMAKE_CURRENT_LIST_DIR}/fuzz_archive_parser.cpp
  LIBS tolvane_records)
