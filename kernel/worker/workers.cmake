# Kernel control's worker threads: the common base and the worker kinds.
mirabel_add_library(qn_workers SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/Worker.cpp
)
target_link_libraries(qn_workers PUBLIC qn_requests qn_events qn_store qn_messaging)
