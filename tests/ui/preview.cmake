# The remote preview window and its progress dialog against a kernel
# stand-in, and opening a file with the desktop's program.
mirabel_add_test(ui_preview_test
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/app/PreviewWaitTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/app/PreviewWindowTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/app/OpenWithDesktopTest.cpp
  LIBS qn_app qn_platform Qt6::Test
  ENV QT_QPA_PLATFORM=offscreen)

# The preview window over the kernel's own download service and a fake peer
# on 127.0.0.1.
mirabel_add_test(ui_preview_transfer_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/app/PreviewTransferTest.cpp
  LIBS qn_app qn_single qn_platform Qt6::Test
  ENV QT_QPA_PLATFORM=offscreen)
