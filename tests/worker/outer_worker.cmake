mirabel_add_test(worker_outer_test
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/DeviceRequestsTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/FileRequestsTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/PeerIssuersTest.cpp
  LIBS qn_outer_worker qn_peer_requests qn_router qn_store)
