# Kernel control: the ready-made sync and backup summaries.
add_library(qn_query_cache STATIC
  ${CMAKE_SOURCE_DIR}/kernel/QueryCache.cpp
)
target_include_directories(qn_query_cache PUBLIC ${CMAKE_SOURCE_DIR})
target_link_libraries(qn_query_cache PUBLIC qn_requests qn_events qn_store qn_messaging qn_platform)
