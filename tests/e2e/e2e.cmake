# The device program, kernel_driver.
include(${CMAKE_CURRENT_LIST_DIR}/kernel_driver.cmake)

# Devices on a private LAN of network namespaces (root only, else skipped).
mirabel_add_test(e2e_two_devices_test
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/DriverDevice.cpp
    ${CMAKE_CURRENT_LIST_DIR}/HostilePeer.cpp
    ${CMAKE_CURRENT_LIST_DIR}/TwoDevicesTest.cpp
  LIBS qn_transfer qn_messaging qn_base
  PROCESSORS 2)
target_compile_definitions(e2e_two_devices_test PRIVATE
  KERNEL_DRIVER_PATH="$<TARGET_FILE:kernel_driver>")
add_dependencies(e2e_two_devices_test kernel_driver)

# The driver on its own, one device on this machine.
mirabel_add_test(e2e_kernel_driver_test
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/DriverDevice.cpp
    ${CMAKE_CURRENT_LIST_DIR}/KernelDriverTest.cpp
  LIBS qn_base)
target_compile_definitions(e2e_kernel_driver_test PRIVATE
  KERNEL_DRIVER_PATH="$<TARGET_FILE:kernel_driver>")
add_dependencies(e2e_kernel_driver_test kernel_driver)

# Changes that meet a long push on a throttled link (root only, else skipped).
mirabel_add_test(e2e_busy_pair_test
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/DriverDevice.cpp
    ${CMAKE_CURRENT_LIST_DIR}/BusyPairTest.cpp
  LIBS qn_base
  PROCESSORS 2)
target_compile_definitions(e2e_busy_pair_test PRIVATE
  KERNEL_DRIVER_PATH="$<TARGET_FILE:kernel_driver>")
add_dependencies(e2e_busy_pair_test kernel_driver)

# A pull that keeps failing under a newest row the second device never
# stores (root only, else skipped).
mirabel_add_test(e2e_stuck_pull_test
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/DriverDevice.cpp
    ${CMAKE_CURRENT_LIST_DIR}/StuckPullTest.cpp
  LIBS qn_base
  PROCESSORS 2)
target_compile_definitions(e2e_stuck_pull_test PRIVATE
  KERNEL_DRIVER_PATH="$<TARGET_FILE:kernel_driver>")
add_dependencies(e2e_stuck_pull_test kernel_driver)

# Three devices of three accounts that meet through a shared sync (root
# only, else skipped).
mirabel_add_test(e2e_three_accounts_test
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/DriverDevice.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ThreeAccountsTest.cpp
  LIBS qn_base
  PROCESSORS 3)
target_compile_definitions(e2e_three_accounts_test PRIVATE
  KERNEL_DRIVER_PATH="$<TARGET_FILE:kernel_driver>")
add_dependencies(e2e_three_accounts_test kernel_driver)

# A stranger on the LAN, with no account key, against three devices of three
# accounts that share a sync (root only, else skipped).
mirabel_add_test(e2e_stranger_test
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/DriverDevice.cpp
    ${CMAKE_CURRENT_LIST_DIR}/HostilePeer.cpp
    ${CMAKE_CURRENT_LIST_DIR}/StrangerTest.cpp
  LIBS qn_transfer qn_messaging qn_base
  PROCESSORS 3)
target_compile_definitions(e2e_stranger_test PRIVATE
  KERNEL_DRIVER_PATH="$<TARGET_FILE:kernel_driver>")
add_dependencies(e2e_stranger_test kernel_driver)
