# The kit's smaller controls: popup menu, list box, scrolling text, combo box,
# file dialog, the file-type icons, the tray icon and the window shadow.
target_sources(qn_kit PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/CListBoxEx.cpp
  ${CMAKE_CURRENT_LIST_DIR}/CQoComboBox.cpp
  ${CMAKE_CURRENT_LIST_DIR}/CQoFileDialog.cpp
  ${CMAKE_CURRENT_LIST_DIR}/CQoMenu.cpp
  ${CMAKE_CURRENT_LIST_DIR}/CUpdateStatic.cpp
  ${CMAKE_CURRENT_LIST_DIR}/FileIconTable.cpp
)
