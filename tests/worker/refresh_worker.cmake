mirabel_add_test(worker_refresh_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/RefreshWorkerTest.cpp
  LIBS qn_refresh_worker qn_router)
