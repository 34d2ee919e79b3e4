mirabel_add_test(monitor_test
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/MonitorQueueTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/MonitorTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ReadFsTaskTest.cpp
  LIBS qn_monitor)
