# The tree agent that the transfer server asks about trees; it hands out the
# sync engine's receivers and task monitors.
mirabel_add_library(qn_tree_agent SOURCES
  ${CMAKE_SOURCE_DIR}/kernel/SyncTreeAgent.cpp
)
target_link_libraries(qn_tree_agent PUBLIC qn_sync_task qn_task_monitor qn_store qn_base)
