# The tree agent that the transfer server asks about trees; it hands out the
# sync engine's task monitors, so it stands at their level.
add_library(qn_tree_agent STATIC
  ${CMAKE_SOURCE_DIR}/kernel/SyncTreeAgent.cpp
)
target_include_directories(qn_tree_agent PUBLIC ${CMAKE_SOURCE_DIR})
target_link_libraries(qn_tree_agent PUBLIC qn_task_monitor qn_store qn_base)
