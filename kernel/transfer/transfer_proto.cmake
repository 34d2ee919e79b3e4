# The transfer protocol's body schema. protoc runs at build time with this
# folder as its import directory; the generated header is included as
# "transfer.pb.h".
set(QN_TRANSFER_PROTO_GEN_DIR ${CMAKE_CURRENT_BINARY_DIR}/generated)
file(MAKE_DIRECTORY ${QN_TRANSFER_PROTO_GEN_DIR})

add_library(qn_transfer_proto STATIC ${CMAKE_CURRENT_LIST_DIR}/transfer.proto)
protobuf_generate(TARGET qn_transfer_proto LANGUAGE cpp
  IMPORT_DIRS ${CMAKE_CURRENT_LIST_DIR}
  PROTOC_OUT_DIR ${QN_TRANSFER_PROTO_GEN_DIR})
target_include_directories(qn_transfer_proto PUBLIC ${QN_TRANSFER_PROTO_GEN_DIR})
target_link_libraries(qn_transfer_proto PUBLIC protobuf::libprotobuf Threads::Threads)
