mirabel_add_test(transfer_proto_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/TransferProtoTest.cpp
  LIBS qn_transfer_proto)
