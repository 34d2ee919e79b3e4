mirabel_add_test(kernel_query_cache_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/QueryCacheTest.cpp
  LIBS qn_query_cache)
