# What peers tell us, kept in the main and tree databases, the records this
# device sends about itself, and the parallel request issuer.
target_sources(qn_store PRIVATE
  ${CMAKE_SOURCE_DIR}/kernel/database/DeviceRecord.cpp
  ${CMAKE_SOURCE_DIR}/kernel/database/DeviceStore.cpp
  ${CMAKE_SOURCE_DIR}/kernel/database/FindResponseStore.cpp
  ${CMAKE_SOURCE_DIR}/kernel/database/PeerAddressStore.cpp
  ${CMAKE_SOURCE_DIR}/kernel/database/SyncStore.cpp
  ${CMAKE_SOURCE_DIR}/kernel/utils/IssueRequest.cpp
  ${CMAKE_SOURCE_DIR}/kernel/utils/IssueRequests.cpp
  ${CMAKE_SOURCE_DIR}/kernel/utils/PeerHooks.cpp
)
