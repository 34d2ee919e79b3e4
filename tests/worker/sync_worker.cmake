mirabel_add_test(worker_sync_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/SyncWorkerTest.cpp
  LIBS qn_sync_worker qn_store)
