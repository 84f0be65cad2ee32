# Frame decoder: arbitrary byte streams in arbitrary feed splits.
tolvane_add_fuzzer(NAME fuzz_frame_decoder
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/fuzz_frame_decoder.cpp
  LIBS tolvane_protocol)
