mirabel_add_test(utils_records_test
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/FileChangeTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/VClockTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/TableCodesTest.cpp
  LIBS qn_store)
