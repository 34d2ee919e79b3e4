# The kernel's interface to the application: the facade interface, its
# records and the event listener. Header-only.
mirabel_add_library(qn_kernel_api INTERFACE)
target_link_libraries(qn_kernel_api INTERFACE qn_base)
