mirabel_add_test(libevent_reporters_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/ReportersTest.cpp
  LIBS qn_reporters)
