mirabel_add_test(libevent_dht_test
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/DhtMessagesTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/DhtNodeTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/DhtSearchTest.cpp
  LIBS qn_dht)
