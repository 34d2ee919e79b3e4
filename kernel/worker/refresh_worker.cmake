# The refresh worker: full scans of whole trees.
mirabel_add_library(qn_refresh_worker SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/RefreshWorker.cpp
)
target_link_libraries(qn_refresh_worker PUBLIC qn_workers qn_monitor qn_task_monitor qn_events qn_store)
