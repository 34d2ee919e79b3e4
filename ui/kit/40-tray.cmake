# The tray icon, bringing a window back from the tray, and the window shadow's
# settings.
target_sources(qn_kit PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/CQtTrayIcon.cpp
  ${CMAKE_CURRENT_LIST_DIR}/CSystemTray.cpp
  ${CMAKE_CURRENT_LIST_DIR}/TrayRestore.cpp
)
# The tray icon reads its own clicks off the X connection while a modal window
# blocks it.
target_link_libraries(qn_kit PRIVATE xcb)
