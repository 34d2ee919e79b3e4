mirabel_add_test(single_cache_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/DownloadCacheTest.cpp
  LIBS qn_single)

mirabel_add_test(single_transfer_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/SingleTransferTest.cpp
  LIBS qn_single)
