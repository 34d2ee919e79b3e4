# Planning and moving the files of a tree pair: the sync updater and the
# sync-file task, and the receivers of pulled, pushed and uploaded files.
mirabel_add_library(qn_sync_task SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/PushSender.cpp
  ${CMAKE_CURRENT_LIST_DIR}/PushSyncRenameHandler.cpp
  ${CMAKE_CURRENT_LIST_DIR}/SyncBatch.cpp
  ${CMAKE_CURRENT_LIST_DIR}/SyncFileTask.cpp
  ${CMAKE_CURRENT_LIST_DIR}/SyncGetHandler.cpp
  ${CMAKE_CURRENT_LIST_DIR}/SyncPlan.cpp
  ${CMAKE_CURRENT_LIST_DIR}/SyncPutHandler.cpp
  ${CMAKE_CURRENT_LIST_DIR}/SyncUpdater.cpp
  ${CMAKE_CURRENT_LIST_DIR}/SyncUploadHandler.cpp
)
target_link_libraries(qn_sync_task PUBLIC qn_sync_file qn_task_monitor qn_tree_status qn_transfer
  qn_events qn_messaging qn_store qn_base)
