# Kernel control: the periodic jobs and the tree-root checker.
mirabel_add_library(qn_kernel_timers SOURCES
  ${CMAKE_SOURCE_DIR}/kernel/KernelTimers.cpp
)
target_link_libraries(qn_kernel_timers PUBLIC qn_requests qn_store qn_messaging qn_platform)
