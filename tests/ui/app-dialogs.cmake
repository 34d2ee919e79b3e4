# The desktop application's device and sharing dialogs, over a kernel stand-in.
mirabel_add_test(ui_app_dialogs_test
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/app/AddDeviceTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/app/AddIpTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/app/DeviceManageTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/app/NearByDeviceTest.cpp
  LIBS qn_app Qt6::Test
  ENV QT_QPA_PLATFORM=offscreen)
