# The task and index monitors that report transfers and scans to the tree
# status model.
mirabel_add_library(qn_task_monitor SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/IndexMonitor.cpp
  ${CMAKE_CURRENT_LIST_DIR}/TaskMonitor.cpp
)
target_link_libraries(qn_task_monitor PUBLIC qn_tree_status qn_events qn_libevent qn_store qn_base)
