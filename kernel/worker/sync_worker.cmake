# The sync worker: one whole sync of a tree pair per request.
mirabel_add_library(qn_sync_worker SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/SyncRetry.cpp
  ${CMAKE_CURRENT_LIST_DIR}/SyncWorker.cpp
)
target_link_libraries(qn_sync_worker PUBLIC qn_workers qn_sync_task qn_peer_requests qn_events
  qn_store qn_messaging)
