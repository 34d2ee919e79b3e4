# The DHT node of the discover port: its messages, routing table, searches,
# stored peers and tokens. It needs only the platform layer and the base.
mirabel_add_library(qn_dht SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/DhtMessages.cpp
  ${CMAKE_CURRENT_LIST_DIR}/DhtNode.cpp
  ${CMAKE_CURRENT_LIST_DIR}/DhtSearches.cpp
  ${CMAKE_CURRENT_LIST_DIR}/DhtSecrets.cpp
  ${CMAKE_CURRENT_LIST_DIR}/DhtStorage.cpp
  ${CMAKE_CURRENT_LIST_DIR}/DhtTable.cpp
)
target_link_libraries(qn_dht PUBLIC qn_platform qn_base OpenSSL::Crypto)
