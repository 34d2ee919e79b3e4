mirabel_add_test(database_content_types_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/ContentTypesTest.cpp
  LIBS qn_database)

mirabel_add_test(database_xsqlite_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/XSQLiteTest.cpp
  LIBS qn_database)
target_compile_definitions(database_xsqlite_test PRIVATE SQLITE_HAS_CODEC)

mirabel_add_test(database_schema_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/SchemaTest.cpp
  LIBS qn_database)
target_compile_definitions(database_schema_test PRIVATE SQLITE_HAS_CODEC)

mirabel_add_test(database_resolver_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/ResolverTest.cpp
  LIBS qn_database)
target_compile_definitions(database_resolver_test PRIVATE SQLITE_HAS_CODEC)

mirabel_add_test(database_content_framework_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/ContentFrameworkTest.cpp
  LIBS qn_database)
target_compile_definitions(database_content_framework_test PRIVATE SQLITE_HAS_CODEC)
