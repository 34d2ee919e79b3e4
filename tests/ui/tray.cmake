mirabel_add_test(ui_tray_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/TrayTest.cpp
  LIBS qn_kit Qt6::Test
  ENV QT_QPA_PLATFORM=offscreen)
# Against a real tray host: starts its own Xvfb and trayer (skips without them).
mirabel_add_test(ui_tray_x_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/TrayXTest.cpp
  LIBS qn_kit Qt6::Test
  ENV QT_QPA_PLATFORM=xcb)
