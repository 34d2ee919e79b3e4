mirabel_add_test(platform_files_test
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/FileSha1Test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/OsFileSystemTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/OsFileTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/OsFsTraverserTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/OsPathTest.cpp
  LIBS qn_platform)
