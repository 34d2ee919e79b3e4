# Kernel control: the router.
add_library(qn_router STATIC
  ${CMAKE_SOURCE_DIR}/kernel/Router.cpp
)
target_include_directories(qn_router PUBLIC ${CMAKE_SOURCE_DIR})
target_link_libraries(qn_router PUBLIC qn_requests qn_store qn_messaging)
