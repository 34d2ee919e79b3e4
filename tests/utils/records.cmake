mirabel_add_test(utils_records_test
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/FileChangeTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/FileStatTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/StoreRecordsTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/TableCodesTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/VClockTest.cpp
  LIBS qn_store)
