# The event notifier, through which every kernel level tells the
# application's listener about syncs, scans and lists.
add_library(qn_events STATIC
  ${CMAKE_CURRENT_LIST_DIR}/EventNotifier.cpp
)
target_include_directories(qn_events PUBLIC ${CMAKE_SOURCE_DIR})
target_link_libraries(qn_events PUBLIC qn_platform)
