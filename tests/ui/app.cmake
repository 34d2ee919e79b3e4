# The desktop application: helpers, logger, event bridge, options, start and
# stop with the kernel, and the program itself run as a second process.
mirabel_add_test(ui_app_test
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/app/AdapterTokensTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/app/AppStartTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/app/CommandLineTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/app/CrashHandlerTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/app/EventListenerTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/app/OptionsTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/app/UiUtilsTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/app/WinLoggerTest.cpp
  LIBS qn_app qn_kernel Qt6::Test
  ENV QT_QPA_PLATFORM=offscreen)
target_compile_definitions(ui_app_test PRIVATE MIRABEL_PROGRAM="$<TARGET_FILE:mirabel>")
add_dependencies(ui_app_test mirabel)
