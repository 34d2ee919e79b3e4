mirabel_add_test(kernel_listing_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/RemoteListingTest.cpp
  LIBS qn_remote_listing qn_store)
