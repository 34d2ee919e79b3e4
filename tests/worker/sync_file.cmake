mirabel_add_test(worker_sync_file_test
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/RenameDetectorTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/SyncFileApplyTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/SyncFileCheckerTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/SyncFileConflictTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/SyncFileSafetyTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/SyncMaskTest.cpp
  LIBS qn_sync_file)
