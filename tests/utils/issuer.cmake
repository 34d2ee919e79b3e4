mirabel_add_test(utils_issuer_test
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/IssueRequestsTest.cpp
  LIBS qn_store)
