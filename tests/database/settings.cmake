mirabel_add_test(database_settings_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/ConfigStoreTest.cpp
  LIBS qn_store)
