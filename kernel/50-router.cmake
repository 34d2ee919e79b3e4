# Kernel control: the router.
mirabel_add_library(qn_router SOURCES
  ${CMAKE_SOURCE_DIR}/kernel/Router.cpp
)
target_link_libraries(qn_router PUBLIC qn_requests qn_store qn_messaging)
