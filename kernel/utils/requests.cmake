# The inner requests: the messages kernel threads send each other through the
# router, and their issuers (at the store level: the fan-out issuers read the
# Tree table).
mirabel_add_library(qn_requests SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/DiscoverHooks.cpp
  ${CMAKE_CURRENT_LIST_DIR}/IssueInnerRequests.cpp
)
target_link_libraries(qn_requests PUBLIC qn_store qn_messaging)
