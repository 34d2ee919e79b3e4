# The skinned control kit: skin images and their cache, the dialog base and
# the owner-drawn controls. The desktop application links it.
mirabel_add_library(qn_kit SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/CQoButton.cpp
  ${CMAKE_CURRENT_LIST_DIR}/CQoDialog.cpp
  ${CMAKE_CURRENT_LIST_DIR}/CQoEdit.cpp
  ${CMAKE_CURRENT_LIST_DIR}/CQoMessageBox.cpp
  ${CMAKE_CURRENT_LIST_DIR}/CQoScrollBar.cpp
  ${CMAKE_CURRENT_LIST_DIR}/CQoScrollBarEx.cpp
  ${CMAKE_CURRENT_LIST_DIR}/CQoTabCtrl.cpp
  ${CMAKE_CURRENT_LIST_DIR}/CSkinCache.cpp
  ${CMAKE_CURRENT_LIST_DIR}/CSkinImage.cpp
  ${CMAKE_CURRENT_LIST_DIR}/QoDialogBase.cpp
)
set_target_properties(qn_kit PROPERTIES AUTOMOC ON)
target_link_libraries(qn_kit PUBLIC qn_skin Qt6::Widgets Qt6::Gui Qt6::Core)
