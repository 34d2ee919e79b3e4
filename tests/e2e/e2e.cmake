# The device program, kernel_driver.
include(${CMAKE_CURRENT_LIST_DIR}/kernel_driver.cmake)

# A test program that runs kernel_driver processes: mirabel_add_test's
# arguments, with the driver's client and the driver's path added.
function(mirabel_add_driver_test name)
  mirabel_add_test(${name} ${ARGN})
  target_sources(${name} PRIVATE ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/DriverDevice.cpp)
  target_compile_definitions(${name} PRIVATE KERNEL_DRIVER_PATH="$<TARGET_FILE:kernel_driver>")
  add_dependencies(${name} kernel_driver)
endfunction()

# Devices on a private LAN of network namespaces (root only, else skipped).
mirabel_add_driver_test(e2e_two_devices_test
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/HostilePeer.cpp
    ${CMAKE_CURRENT_LIST_DIR}/TwoDevicesTest.cpp
  LIBS qn_transfer qn_messaging qn_base
  PROCESSORS 2)

# The driver on its own, one device on this machine.
mirabel_add_driver_test(e2e_kernel_driver_test
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/KernelDriverTest.cpp
  LIBS qn_base)

# Changes that meet a long push on a throttled link (root only, else skipped).
mirabel_add_driver_test(e2e_busy_pair_test
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/BusyPairTest.cpp
  LIBS qn_base
  PROCESSORS 2)

# A pull that keeps failing under a newest row the second device never
# stores (root only, else skipped).
mirabel_add_driver_test(e2e_stuck_pull_test
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/StuckPullTest.cpp
  LIBS qn_base
  PROCESSORS 2)

# Three devices of three accounts that meet through a shared sync (root
# only, else skipped).
mirabel_add_driver_test(e2e_three_accounts_test
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/ThreeAccountsTest.cpp
  LIBS qn_base
  PROCESSORS 3)

# A stranger on the LAN, with no account key, against three devices of three
# accounts that share a sync (root only, else skipped).
mirabel_add_driver_test(e2e_stranger_test
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/HostilePeer.cpp
    ${CMAKE_CURRENT_LIST_DIR}/StrangerTest.cpp
  LIBS qn_transfer qn_messaging qn_base
  PROCESSORS 3)
