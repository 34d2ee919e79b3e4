mirabel_add_test(proto_test
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/MessageCodecTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/MsgCodeTableTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/SchemaTest.cpp
  LIBS qn_proto)
