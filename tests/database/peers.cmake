mirabel_add_test(database_peers_test
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/PeerStoreTest.cpp
  LIBS qn_store)
