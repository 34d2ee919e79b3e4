find_package(Qt6 REQUIRED COMPONENTS Core)

# Plays the desktop program: holds the single-instance lock until ended.
add_executable(updater_stand_in ${CMAKE_CURRENT_LIST_DIR}/StandIn.cpp)
target_include_directories(updater_stand_in PRIVATE ${CMAKE_SOURCE_DIR})
target_link_libraries(updater_stand_in PRIVATE Qt6::Core)

mirabel_add_test(updater_test
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/NewExecutableCheckTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ProgramProcessTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/UpdateCommandLineTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/UpdateInstallerTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/UpdaterProgramTest.cpp
  LIBS qn_updater)
add_dependencies(updater_test updater_stand_in mirabel-update)
target_compile_definitions(updater_test PRIVATE
  STAND_IN_PROGRAM="$<TARGET_FILE:updater_stand_in>"
  UPDATER_PROGRAM="$<TARGET_FILE:mirabel-update>")
