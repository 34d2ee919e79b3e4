# The task and index monitors that report transfers and scans to the tree
# status model.
add_library(qn_task_monitor STATIC
  ${CMAKE_CURRENT_LIST_DIR}/IndexMonitor.cpp
  ${CMAKE_CURRENT_LIST_DIR}/TaskMonitor.cpp
)
target_include_directories(qn_task_monitor PUBLIC ${CMAKE_SOURCE_DIR})
target_link_libraries(qn_task_monitor PUBLIC qn_tree_status qn_events qn_libevent qn_store qn_base)
