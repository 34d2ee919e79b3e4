# The requests this device's own jobs send to peers (device information,
# pushed device information, token announcements, pages of a tree's rows).
mirabel_add_library(qn_peer_requests SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/IssuePeerRequests.cpp
)
target_link_libraries(qn_peer_requests PUBLIC qn_store qn_messaging)
