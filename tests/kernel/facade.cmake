mirabel_add_test(kernel_facade_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/QuorelKernelTest.cpp
  LIBS qn_kernel)
