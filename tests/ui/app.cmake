# The desktop application: helpers, logger, event bridge, options.
mirabel_add_test(ui_app_test
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/app/AboutUsTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/app/AdapterTokensTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/app/AutoUpdaterTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/app/CheckUpDateTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/app/CommandLineTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/app/CrashHandlerTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/app/EventListenerTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/app/FeedBackTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/app/OptionsTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/app/SettingsDialogTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/app/SyncLinesTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/app/UiUtilsTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/app/WinLoggerTest.cpp
  LIBS qn_app qn_platform Qt6::Test
  ENV QT_QPA_PLATFORM=offscreen)

# Start and stop with the real kernel, and the program run as a second
# process. The kernel takes the default data and route ports when they are
# free, which the kernel's own tests check; these cases run alone so the two
# never meet.
mirabel_add_test(ui_app_start_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/app/AppStartTest.cpp
  LIBS qn_app qn_kernel Qt6::Test
  ENV QT_QPA_PLATFORM=offscreen
  RUN_SERIAL)
target_compile_definitions(ui_app_start_test PRIVATE MIRABEL_PROGRAM="$<TARGET_FILE:mirabel>")
add_dependencies(ui_app_start_test mirabel)
