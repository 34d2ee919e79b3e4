mirabel_add_test(kernel_tree_status_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/TreeManagerTest.cpp
  LIBS qn_tree_status)
