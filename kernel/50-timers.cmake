# Kernel control: the periodic jobs and the tree-root checker.
add_library(qn_kernel_timers STATIC
  ${CMAKE_SOURCE_DIR}/kernel/KernelTimers.cpp
)
target_include_directories(qn_kernel_timers PUBLIC ${CMAKE_SOURCE_DIR})
target_link_libraries(qn_kernel_timers PUBLIC qn_requests qn_store qn_messaging qn_platform)
