mirabel_add_test(kernel_router_test
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/RouterTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/RouteCommandsTest.cpp
  LIBS qn_router qn_workers qn_outer_worker qn_inner_worker qn_sync_worker)
