mirabel_add_test(ui_kit_test
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/ButtonTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/DialogTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/EditTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/MessageBoxTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/SkinImageTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ScrollBarExTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ScrollBarOverlayTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/SkinCacheTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/TabCtrlTest.cpp
  LIBS qn_kit Qt6::Test
  ENV QT_QPA_PLATFORM=offscreen)
