# The initial sync between two kernel_driver processes in network namespaces
# against "cp -r" and a tar pipe between the namespaces (root only).
include(${CMAKE_SOURCE_DIR}/tests/e2e/kernel_driver.cmake)
add_executable(two_device_sync ${CMAKE_CURRENT_LIST_DIR}/TwoDeviceSyncBench.cpp
  ${CMAKE_SOURCE_DIR}/tests/e2e/DriverDevice.cpp)
target_include_directories(two_device_sync PRIVATE ${CMAKE_SOURCE_DIR})
target_compile_definitions(two_device_sync PRIVATE
  KERNEL_DRIVER_PATH="$<TARGET_FILE:kernel_driver>")
target_link_libraries(two_device_sync PRIVATE qn_base bench_support Threads::Threads)
add_dependencies(two_device_sync kernel_driver)
