mirabel_add_test(utils_tree_pair_lock_test
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/TreePairLockTest.cpp
  LIBS qn_store)
