find_package(Qt6 REQUIRED COMPONENTS Core)

# What the updater does, as a library its tests call directly.
mirabel_add_library(qn_updater SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/NewExecutableCheck.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ProgramProcess.cpp
  ${CMAKE_CURRENT_LIST_DIR}/UpdateCommandLine.cpp
  ${CMAKE_CURRENT_LIST_DIR}/UpdateInstaller.cpp
  ${CMAKE_CURRENT_LIST_DIR}/VersionRecord.cpp
  ${CMAKE_CURRENT_LIST_DIR}/CQuorelUpdateDlg.cpp
)
target_link_libraries(qn_updater PUBLIC qn_platform Qt6::Core)

# The program: "mirabel-update".
add_executable(mirabel-update
  ${CMAKE_CURRENT_LIST_DIR}/CQuorelUpdateApp.cpp
  ${CMAKE_CURRENT_LIST_DIR}/main.cpp
)
target_link_libraries(mirabel-update PRIVATE qn_updater)
