# Peer discovery: the discover server on the discover port (LAN multicast,
# static peers, the DHT node), its data source, the bootstrap client and the
# probing of nearby devices.
mirabel_add_library(qn_discover SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/DiscoverDataSource.cpp
  ${CMAKE_CURRENT_LIST_DIR}/DiscoverDeviceHandler.cpp
  ${CMAKE_CURRENT_LIST_DIR}/DiscoverDeviceThread.cpp
  ${CMAKE_CURRENT_LIST_DIR}/DiscoverServer.cpp
  ${CMAKE_CURRENT_LIST_DIR}/StaticPeerObserver.cpp
  ${CMAKE_CURRENT_LIST_DIR}/SuperNode.cpp
)
target_link_libraries(qn_discover PUBLIC
  qn_dht qn_reporters qn_libevent qn_requests qn_store qn_messaging qn_proto qn_platform qn_base)
