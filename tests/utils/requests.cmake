mirabel_add_test(utils_requests_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/DiscoverHooksTest.cpp
  LIBS qn_requests)
