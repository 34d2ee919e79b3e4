# Kernel control: the facade that starts and stops every kernel module and
# answers the application's operations.
mirabel_add_library(qn_kernel SOURCES
  ${CMAKE_SOURCE_DIR}/kernel/QuorelKernel.cpp
  ${CMAKE_SOURCE_DIR}/kernel/QuorelKernelBackupOps.cpp
  ${CMAKE_SOURCE_DIR}/kernel/QuorelKernelSettingOps.cpp
  ${CMAKE_SOURCE_DIR}/kernel/QuorelKernelShareOps.cpp
  ${CMAKE_SOURCE_DIR}/kernel/QuorelKernelSyncOps.cpp
)
target_link_libraries(qn_kernel PUBLIC
  qn_kernel_api qn_remote_listing qn_router qn_outer_worker qn_inner_worker qn_sync_worker qn_workers
  qn_refresh_worker qn_tree_agent qn_tree_status qn_query_cache qn_kernel_timers
  qn_monitor qn_discover qn_transfer qn_single qn_history_recorder qn_reporters
  qn_requests qn_events qn_store qn_messaging qn_platform qn_base)
