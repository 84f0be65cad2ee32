# Payload decoders and the flight-log decoder (libFuzzer; TOLVANE_FUZZ=ON).
tolvane_add_fuzzer(NAME fuzz_payloads SOURCES ${CMAKE_CURRENT_LIST_DIR}/fuzz_payloads.cpp LIBS tolvane_protocol)
tolvane_add_fuzzer(NAME fuzz_flight_log SOURCES ${CMAKE_CURRENT_LIST_DIR}/fuzz_flight_log.cpp LIBS tolvane_protocol)
