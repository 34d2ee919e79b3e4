# The main window, its pages and their commands against a kernel stand-in.
mirabel_add_test(ui_main_window_test
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/app/BackupPageTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/app/MainWindowTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/app/SyncPageTest.cpp
  LIBS qn_app qn_platform Qt6::Test
  ENV QT_QPA_PLATFORM=offscreen)
