# The history recorder on the task event loop.
add_library(qn_history_recorder STATIC
  ${CMAKE_CURRENT_LIST_DIR}/HistoryManager.cpp
)
target_include_directories(qn_history_recorder PUBLIC ${CMAKE_SOURCE_DIR})
target_link_libraries(qn_history_recorder PUBLIC qn_libevent qn_store qn_base)
