mirabel_add_test(platform_watcher_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/OsDirWatcherTest.cpp
  LIBS qn_platform)
