mirabel_add_test(kernel_tree_agent_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/SyncTreeAgentTest.cpp
  LIBS qn_tree_agent)
