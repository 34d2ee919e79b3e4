mirabel_add_test(history_data_source_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/HistoryDataSourceTest.cpp
  LIBS qn_store)
