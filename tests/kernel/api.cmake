mirabel_add_test(kernel_api_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/KernelRecordsTest.cpp
  LIBS qn_kernel_api)
