mirabel_add_test(worker_sync_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/SyncWorkerTest.cpp
  LIBS qn_sync_worker qn_store)

mirabel_add_test(worker_sync_retry_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/SyncRetryTest.cpp
  LIBS qn_sync_worker qn_store)
