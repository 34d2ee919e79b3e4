# The change monitor with the directory watcher's adapter, the name rules of
# what is never synced, and the scan of a tree against its File table.
mirabel_add_library(qn_monitor SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/FsMonitor.cpp
  ${CMAKE_CURRENT_LIST_DIR}/FsVisitor.cpp
  ${CMAKE_CURRENT_LIST_DIR}/IgnoredNames.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Monitor.cpp
  ${CMAKE_CURRENT_LIST_DIR}/MonitorEventQueue.cpp
  ${CMAKE_CURRENT_LIST_DIR}/QoDirChangeHandler.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ReadFsTask.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Reporter.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ScanDigests.cpp
)
target_link_libraries(qn_monitor PUBLIC qn_task_monitor qn_history_recorder qn_requests qn_store qn_messaging qn_platform qn_base Threads::Threads)
