# Archive file parser of the flight records (libFuzzer; TOLVANE_FUZZ=ON).
find_package(nlohmann_json 3 REQUIRED)
tolvane_add_fuzzer(NAME fuzz_archive_parser SOURCES ${CMAKE_CURRENT_LIST_DIR}/fuzz_archive_parser.cpp
  LIBS tolvane_records nlohmann_json::nlohmann_json)
