mirabel_add_test(kernel_timers_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/KernelTimersTest.cpp
  LIBS qn_kernel_timers qn_refresh_worker qn_router)
