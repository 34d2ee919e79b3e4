mirabel_add_test(proto_schema_test
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/SchemaTest.cpp
  LIBS qn_proto)
