# One device of the end-to-end tests: the kernel behind a line-based
# command interface on standard input and output.
add_executable(kernel_driver ${CMAKE_CURRENT_LIST_DIR}/KernelDriver.cpp)
target_link_libraries(kernel_driver PRIVATE qn_kernel)
target_include_directories(kernel_driver PRIVATE ${CMAKE_SOURCE_DIR})
