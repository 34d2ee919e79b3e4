mirabel_add_test(worker_sync_task_test
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/SyncPairTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/SyncReceiversTest.cpp
  LIBS qn_tree_agent qn_sync_task qn_monitor)
