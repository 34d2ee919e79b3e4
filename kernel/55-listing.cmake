# Kernel control: the remote preview's folder listing.
mirabel_add_library(qn_remote_listing SOURCES
  ${CMAKE_SOURCE_DIR}/kernel/RemoteListing.cpp
)
target_link_libraries(qn_remote_listing PUBLIC qn_peer_requests qn_single qn_store qn_messaging)
