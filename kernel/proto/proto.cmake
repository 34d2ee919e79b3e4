# The generated kernel schema, the code table and the bounded codec. protoc
# runs at build time with this folder as its import directory, so the
# descriptor is registered as "kernel.proto"; the generated header is
# included as "kernel.pb.h".
set(QN_PROTO_GEN_DIR ${CMAKE_CURRENT_BINARY_DIR}/generated)
file(MAKE_DIRECTORY ${QN_PROTO_GEN_DIR})

mirabel_add_library(qn_proto SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/kernel.proto
  ${CMAKE_CURRENT_LIST_DIR}/MessageCodec.cpp
  ${CMAKE_CURRENT_LIST_DIR}/MsgCodeTable.cpp
)
# PROTOS is explicit so that another schema file of this folder can be added
# to qn_proto by a protobuf_generate call of its own.
protobuf_generate(TARGET qn_proto LANGUAGE cpp
  PROTOS ${CMAKE_CURRENT_LIST_DIR}/kernel.proto
  IMPORT_DIRS ${CMAKE_CURRENT_LIST_DIR}
  PROTOC_OUT_DIR ${QN_PROTO_GEN_DIR})
# The generated header is looked up first, before the source root.
target_include_directories(qn_proto BEFORE PUBLIC ${QN_PROTO_GEN_DIR})
target_link_libraries(qn_proto PUBLIC protobuf::libprotobuf qn_base Threads::Threads)
