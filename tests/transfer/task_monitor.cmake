mirabel_add_test(task_monitor_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/TaskMonitorTest.cpp
  LIBS qn_task_monitor)
