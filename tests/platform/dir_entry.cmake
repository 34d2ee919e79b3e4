mirabel_add_test(platform_dir_entry_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/OsDirEntryTest.cpp
  LIBS qn_platform)
