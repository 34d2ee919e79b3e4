# The requests this device's own jobs send to peers (device information,
# pushed device information, token announcements, pages of a tree's rows).
add_library(qn_peer_requests STATIC
  ${CMAKE_CURRENT_LIST_DIR}/IssuePeerRequests.cpp
)
target_include_directories(qn_peer_requests PUBLIC ${CMAKE_SOURCE_DIR})
target_link_libraries(qn_peer_requests PUBLIC qn_store qn_messaging)
