mirabel_add_test(libevent_dht_test
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/DhtMessagesTest.cpp
  LIBS qn_dht)
