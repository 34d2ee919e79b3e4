mirabel_add_test(utils_events_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/EventNotifierTest.cpp
  LIBS qn_events)
