# The refresh worker: full scans of whole trees.
add_library(qn_refresh_worker STATIC
  ${CMAKE_CURRENT_LIST_DIR}/RefreshWorker.cpp
)
target_include_directories(qn_refresh_worker PUBLIC ${CMAKE_SOURCE_DIR})
target_link_libraries(qn_refresh_worker PUBLIC qn_workers qn_monitor qn_task_monitor qn_events qn_store)
