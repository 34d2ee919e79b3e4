# The application's dialogs, driven with QTest against a kernel stand-in.
mirabel_add_test(ui_dialogs_test
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/app/HistoryWindowTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/app/TransferWindowTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/app/WizardSetUpTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/app/SyncLocalTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/app/BackupSetTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/app/CreateBackupTest.cpp
  LIBS qn_app qn_platform Qt6::Test
  ENV QT_QPA_PLATFORM=offscreen)
