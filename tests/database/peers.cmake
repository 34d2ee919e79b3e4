mirabel_add_test(database_peers_test
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/FindResponseTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/PeerAddressTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/PeerStoreTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/SyncPermissionTest.cpp
  LIBS qn_store)
