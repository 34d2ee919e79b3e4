# The desktop program end to end: each device on its own Xvfb display with
# trayer as tray host, in its own network namespace, driven with xdotool
# (root only, otherwise skipped). Screenshots of a failed run are kept under
# Testing/desktop-e2e in the build tree.
if(TARGET mirabel AND TARGET mirabel-update)
  find_package(Qt6 REQUIRED COMPONENTS Gui Network)
  find_library(MIRABEL_XCB_LIBRARY xcb REQUIRED)
  mirabel_add_test(e2e_desktop_test
    SOURCES
      ${CMAKE_CURRENT_LIST_DIR}/DriverDevice.cpp
      ${CMAKE_CURRENT_LIST_DIR}/desktop/DesktopBackupTest.cpp
      ${CMAKE_CURRENT_LIST_DIR}/desktop/DesktopDevice.cpp
      ${CMAKE_CURRENT_LIST_DIR}/desktop/DesktopFixture.cpp
      ${CMAKE_CURRENT_LIST_DIR}/desktop/DesktopStartTest.cpp
      ${CMAKE_CURRENT_LIST_DIR}/desktop/DesktopSyncTest.cpp
      ${CMAKE_CURRENT_LIST_DIR}/desktop/DesktopUpdateTest.cpp
    LIBS qn_base Qt6::Gui Qt6::Network ${MIRABEL_XCB_LIBRARY}
    PROCESSORS 2)
  target_compile_definitions(e2e_desktop_test PRIVATE
    KERNEL_DRIVER_PATH="$<TARGET_FILE:kernel_driver>"
    MIRABEL_PROGRAM="$<TARGET_FILE:mirabel>"
    UPDATER_PROGRAM="$<TARGET_FILE:mirabel-update>"
    DESKTOP_ARTIFACT_ROOT="${CMAKE_BINARY_DIR}/Testing/desktop-e2e")
  add_dependencies(e2e_desktop_test mirabel mirabel-update kernel_driver)
endif()
