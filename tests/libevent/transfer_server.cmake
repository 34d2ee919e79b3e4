mirabel_add_test(libevent_transfer_server_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/TransferServerTest.cpp
          ${CMAKE_CURRENT_LIST_DIR}/TransferEndTest.cpp
  LIBS qn_transfer qn_tree_agent)
