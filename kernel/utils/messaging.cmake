# Messaging: ZeroMQ wrappers, message framing, the message cipher and the
# kernel settings.
mirabel_add_library(qn_messaging SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/Cipher.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Config.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ErrorResponse.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Message.cpp
  ${CMAKE_CURRENT_LIST_DIR}/MessageContainer.cpp
  ${CMAKE_CURRENT_LIST_DIR}/MsgErrorMap.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ZmqContext.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ZmqIdentify.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ZmqMsg.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ZmqSocket.cpp
)
target_link_libraries(qn_messaging PUBLIC qn_platform qn_proto PkgConfig::ZMQ OpenSSL::Crypto)
