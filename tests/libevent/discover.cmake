mirabel_add_test(libevent_discover_test
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/DiscoverDataSourceTest.cpp
  LIBS qn_discover)
