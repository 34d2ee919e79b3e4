# The desktop program's start script configures its build folder only once.
add_test(NAME ui_run_script_test
  COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/app/RunScriptTest.sh ${CMAKE_SOURCE_DIR})
