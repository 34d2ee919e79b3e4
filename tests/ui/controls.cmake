mirabel_add_test(ui_controls_test
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/ComboBoxTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ListBoxTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/MenuTest.cpp
  LIBS qn_kit Qt6::Test
  ENV QT_QPA_PLATFORM=offscreen)
