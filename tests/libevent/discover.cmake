mirabel_add_test(libevent_discover_test
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/DiscoverDataSourceTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/DiscoverDeviceHandlerTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/DiscoverServerTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/SuperNodeTest.cpp
  LIBS qn_discover)
