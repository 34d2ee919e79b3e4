# Kernel control's worker threads: the common base and the worker kinds.
add_library(qn_workers STATIC
  ${CMAKE_CURRENT_LIST_DIR}/Worker.cpp
)
target_include_directories(qn_workers PUBLIC ${CMAKE_SOURCE_DIR})
target_link_libraries(qn_workers PUBLIC qn_requests qn_events qn_store qn_messaging)
