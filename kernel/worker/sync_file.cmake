# The SyncFile engine: the sync mask, the planned changes that apply one
# path to disk and database together, their conflict rules, the check before
# applying and rename detection.
mirabel_add_library(qn_sync_file SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/PullRenameHandler.cpp
  ${CMAKE_CURRENT_LIST_DIR}/PushRenameHandler.cpp
  ${CMAKE_CURRENT_LIST_DIR}/RenameDetector.cpp
  ${CMAKE_CURRENT_LIST_DIR}/SyncFile.cpp
  ${CMAKE_CURRENT_LIST_DIR}/SyncFileChecker.cpp
  ${CMAKE_CURRENT_LIST_DIR}/SyncFileConflict.cpp
  ${CMAKE_CURRENT_LIST_DIR}/SyncFileInsert.cpp
  ${CMAKE_CURRENT_LIST_DIR}/SyncFileOps.cpp
  ${CMAKE_CURRENT_LIST_DIR}/SyncFileRename.cpp
  ${CMAKE_CURRENT_LIST_DIR}/SyncFileUpdate.cpp
  ${CMAKE_CURRENT_LIST_DIR}/SyncFileUpdateVclock.cpp
  ${CMAKE_CURRENT_LIST_DIR}/SyncMask.cpp
)
target_link_libraries(qn_sync_file PUBLIC qn_history_recorder qn_transfer qn_store qn_base)
