# Kernel control: the remote preview's folder listing.
add_library(qn_remote_listing STATIC
  ${CMAKE_SOURCE_DIR}/kernel/RemoteListing.cpp
)
target_include_directories(qn_remote_listing PUBLIC ${CMAKE_SOURCE_DIR})
target_link_libraries(qn_remote_listing PUBLIC qn_peer_requests qn_single qn_store qn_messaging)
