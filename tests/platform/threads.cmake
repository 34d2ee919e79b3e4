mirabel_add_test(platform_threads_test
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/OsLockTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/OsPlatformTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/OsSocketTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/OsThreadTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/OsTimerTest.cpp
  LIBS qn_platform)
