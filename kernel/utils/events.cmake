# The event notifier, through which every kernel level tells the
# application's listener about syncs, scans and lists.
mirabel_add_library(qn_events SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/EventNotifier.cpp
)
target_link_libraries(qn_events PUBLIC qn_platform)
