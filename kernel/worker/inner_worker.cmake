# The inner workers: the kernel's own background jobs, among them the change
# monitor's reports turned into rows.
mirabel_add_library(qn_inner_worker SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/FsEventTask.cpp
  ${CMAKE_CURRENT_LIST_DIR}/InnerWorker.cpp
  ${CMAKE_CURRENT_LIST_DIR}/IssueDeviceInfoHandler.cpp
  ${CMAKE_CURRENT_LIST_DIR}/IssuePushDeviceInfoHandler.cpp
  ${CMAKE_CURRENT_LIST_DIR}/IssuePushSyncInfoHandler.cpp
  ${CMAKE_CURRENT_LIST_DIR}/IssuePushTreeInfoHandler.cpp
  ${CMAKE_CURRENT_LIST_DIR}/IssueTokenChangedHandler.cpp
  ${CMAKE_CURRENT_LIST_DIR}/UpdateAllTreePairStatusHandler.cpp
)
target_link_libraries(qn_inner_worker PUBLIC qn_peer_requests qn_requests qn_workers qn_sync_task qn_monitor qn_task_monitor qn_events qn_store)
