# Kernel control: the ready-made sync and backup summaries.
mirabel_add_library(qn_query_cache SOURCES
  ${CMAKE_SOURCE_DIR}/kernel/QueryCache.cpp
)
target_link_libraries(qn_query_cache PUBLIC qn_requests qn_events qn_store qn_messaging qn_platform)
