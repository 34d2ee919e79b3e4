# One device of the end-to-end tests and of the two-device benchmark: the
# kernel behind a line-based command interface on standard input and output.
# Included by the tests and by the benchmarks, defined once.
include_guard(GLOBAL)
add_executable(kernel_driver ${CMAKE_CURRENT_LIST_DIR}/KernelDriver.cpp)
target_link_libraries(kernel_driver PRIVATE qn_kernel)
target_include_directories(kernel_driver PRIVATE ${CMAKE_SOURCE_DIR})
