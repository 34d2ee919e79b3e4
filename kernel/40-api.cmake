# The kernel's interface to the application: the facade interface, its
# records and the event listener. Header-only.
add_library(qn_kernel_api INTERFACE)
target_include_directories(qn_kernel_api INTERFACE ${CMAKE_SOURCE_DIR})
target_link_libraries(qn_kernel_api INTERFACE qn_base)
