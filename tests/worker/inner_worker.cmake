mirabel_add_test(worker_inner_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/FsEventTaskTest.cpp
  LIBS qn_inner_worker qn_refresh_worker qn_router)
mirabel_add_test(worker_inner_push_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/IssuePushDeviceInfoTest.cpp
  LIBS qn_inner_worker)
