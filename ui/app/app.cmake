mirabel_add_library(qn_app SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/AdapterTokens.cpp
  ${CMAKE_CURRENT_LIST_DIR}/CAboutUs.cpp
  ${CMAKE_CURRENT_LIST_DIR}/CAddDevice.cpp
  ${CMAKE_CURRENT_LIST_DIR}/CAddIp.cpp
  ${CMAKE_CURRENT_LIST_DIR}/CAutoCheckUpdate.cpp
  ${CMAKE_CURRENT_LIST_DIR}/CAutoUpdater.cpp
  ${CMAKE_CURRENT_LIST_DIR}/CCheckUpDate.cpp
  ${CMAKE_CURRENT_LIST_DIR}/CDialogSet.cpp
  ${CMAKE_CURRENT_LIST_DIR}/CNearByDevice.cpp
  ${CMAKE_CURRENT_LIST_DIR}/CEventListener.cpp
  ${CMAKE_CURRENT_LIST_DIR}/CFeedBack.cpp
  ${CMAKE_CURRENT_LIST_DIR}/CQuorelApp.cpp
  ${CMAKE_CURRENT_LIST_DIR}/CDeviceManage.cpp
  ${CMAKE_CURRENT_LIST_DIR}/CDialogOpener.cpp
  ${CMAKE_CURRENT_LIST_DIR}/CHistory.cpp
  ${CMAKE_CURRENT_LIST_DIR}/CTransfer.cpp
  ${CMAKE_CURRENT_LIST_DIR}/CPage0.cpp
  ${CMAKE_CURRENT_LIST_DIR}/CPage1.cpp
  ${CMAKE_CURRENT_LIST_DIR}/CPage2.cpp
  ${CMAKE_CURRENT_LIST_DIR}/CPreView.cpp
  ${CMAKE_CURRENT_LIST_DIR}/CPreviewWait.cpp
  ${CMAKE_CURRENT_LIST_DIR}/CQoCloseBox.cpp
  ${CMAKE_CURRENT_LIST_DIR}/CQuorelDlg.cpp
  ${CMAKE_CURRENT_LIST_DIR}/CTransparent.cpp
  ${CMAKE_CURRENT_LIST_DIR}/CUpdateWorker.cpp
  ${CMAKE_CURRENT_LIST_DIR}/CRegisterKey.cpp
  ${CMAKE_CURRENT_LIST_DIR}/CSetPage0.cpp
  ${CMAKE_CURRENT_LIST_DIR}/CSetPage1.cpp
  ${CMAKE_CURRENT_LIST_DIR}/CSetPage2.cpp
  ${CMAKE_CURRENT_LIST_DIR}/CSetPageBase.cpp
  ${CMAKE_CURRENT_LIST_DIR}/CStartupRunEx.cpp
  ${CMAKE_CURRENT_LIST_DIR}/CrashHandler.cpp
  ${CMAKE_CURRENT_LIST_DIR}/CWizardSetUp.cpp
  ${CMAKE_CURRENT_LIST_DIR}/CSyncLocal.cpp
  ${CMAKE_CURRENT_LIST_DIR}/CBackupSet.cpp
  ${CMAKE_CURRENT_LIST_DIR}/CCreateBackup.cpp
  ${CMAKE_CURRENT_LIST_DIR}/DialogMessage.cpp
  ${CMAKE_CURRENT_LIST_DIR}/KernelStart.cpp
  ${CMAKE_CURRENT_LIST_DIR}/SiteAddresses.cpp
  ${CMAKE_CURRENT_LIST_DIR}/PeerLines.cpp
  ${CMAKE_CURRENT_LIST_DIR}/SyncLines.cpp
  ${CMAKE_CURRENT_LIST_DIR}/SingleInstance.cpp
  ${CMAKE_CURRENT_LIST_DIR}/UiUtils.cpp
  ${CMAKE_CURRENT_LIST_DIR}/UpdateRoutines.cpp
  ${CMAKE_CURRENT_LIST_DIR}/WinLogger.cpp
)
set_target_properties(qn_app PROPERTIES AUTOMOC ON)
target_compile_definitions(qn_app PRIVATE MIRABEL_PRODUCT_VERSION="${PROJECT_VERSION}.0")
# The kernel only through its interface and records; the foundation's log
# sink, digests and the data directory's name.
target_link_libraries(qn_app PUBLIC qn_kit qn_kernel_api qn_base Qt6::Widgets Qt6::Network OpenSSL::Crypto)

# The program.
add_executable(mirabel ${CMAKE_CURRENT_LIST_DIR}/main.cpp)
target_link_libraries(mirabel PRIVATE qn_app qn_kernel)
