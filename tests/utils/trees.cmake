mirabel_add_test(utils_trees_test
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/AbortRegistryTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/BackupTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/PathPrefixTreeTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/SyncListTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/SyncTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/TreeTest.cpp
  LIBS qn_store)
