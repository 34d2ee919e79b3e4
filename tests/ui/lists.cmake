mirabel_add_test(ui_list_test
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/ListCtrlTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ListRowsTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ListIconTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/DeviceListsTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/NearByHistoryTest.cpp
  LIBS qn_kit Qt6::Test
  ENV QT_QPA_PLATFORM=offscreen)
