# Trees, syncs, backups, selective-sync lists, the abort registry, the tree
# agent and the stored settings: all at the store level.
target_sources(qn_store PRIVATE
  ${CMAKE_SOURCE_DIR}/kernel/utils/AbortRegistry.cpp
  ${CMAKE_SOURCE_DIR}/kernel/utils/Backup.cpp
  ${CMAKE_SOURCE_DIR}/kernel/utils/PathPrefixTree.cpp
  ${CMAKE_SOURCE_DIR}/kernel/utils/Sync.cpp
  ${CMAKE_SOURCE_DIR}/kernel/utils/SyncList.cpp
  ${CMAKE_SOURCE_DIR}/kernel/utils/Tree.cpp
  ${CMAKE_SOURCE_DIR}/kernel/utils/TreeHooks.cpp
  ${CMAKE_SOURCE_DIR}/kernel/utils/TreePairLock.cpp
  ${CMAKE_SOURCE_DIR}/kernel/database/ConfigStore.cpp
)
