# The history recorder on the task event loop.
mirabel_add_library(qn_history_recorder SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/HistoryManager.cpp
)
target_link_libraries(qn_history_recorder PUBLIC qn_libevent qn_store qn_base)
