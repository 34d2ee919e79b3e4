mirabel_add_test(history_recorder_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/HistoryManagerTest.cpp
  LIBS qn_history_recorder)
