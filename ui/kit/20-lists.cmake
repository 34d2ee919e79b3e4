# The kit's lists: the report list with its header and row classes, the icon
# list and the owner-drawn list windows.
target_sources(qn_kit PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/CQoHeaderCtrl.cpp
  ${CMAKE_CURRENT_LIST_DIR}/CQoListBackup.cpp
  ${CMAKE_CURRENT_LIST_DIR}/CQoListCtrl.cpp
  ${CMAKE_CURRENT_LIST_DIR}/CQoListDevice.cpp
  ${CMAKE_CURRENT_LIST_DIR}/CQoListHistory.cpp
  ${CMAKE_CURRENT_LIST_DIR}/CQoListIcon.cpp
  ${CMAKE_CURRENT_LIST_DIR}/CQoListNearBy.cpp
  ${CMAKE_CURRENT_LIST_DIR}/CQoListShareDevice.cpp
  ${CMAKE_CURRENT_LIST_DIR}/CQoListSync.cpp
  ${CMAKE_CURRENT_LIST_DIR}/CQoListTransfer.cpp
  ${CMAKE_CURRENT_LIST_DIR}/CQoScrollHost.cpp
  ${CMAKE_CURRENT_LIST_DIR}/QoListPaint.cpp
)
