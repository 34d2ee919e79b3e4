# Event-loop threads, the transfer protocol's heads and error answers, the tar
# stream writer and parser, the URL splitter and the reader of a bootstrap
# service's node list.
mirabel_add_library(qn_libevent SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/DnsEvent.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ErrorResponseParser.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ErrorResponseWriter.cpp
  ${CMAKE_CURRENT_LIST_DIR}/HttpHead.cpp
  ${CMAKE_CURRENT_LIST_DIR}/HttpRequestHead.cpp
  ${CMAKE_CURRENT_LIST_DIR}/HttpResponseHead.cpp
  ${CMAKE_CURRENT_LIST_DIR}/LibEventBase.cpp
  ${CMAKE_CURRENT_LIST_DIR}/LibEventDelegates.cpp
  ${CMAKE_CURRENT_LIST_DIR}/LibEventTimeout.cpp
  ${CMAKE_CURRENT_LIST_DIR}/NodeListReader.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Sha1Pipeline.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ShutdownSocket.cpp
  ${CMAKE_CURRENT_LIST_DIR}/TarHeader.cpp
  ${CMAKE_CURRENT_LIST_DIR}/TarParser.cpp
  ${CMAKE_CURRENT_LIST_DIR}/TarWriter.cpp
  ${CMAKE_CURRENT_LIST_DIR}/TimerEvent.cpp
  ${CMAKE_CURRENT_LIST_DIR}/UrlParser.cpp
  ${CMAKE_CURRENT_LIST_DIR}/UserEvent.cpp
)
target_link_libraries(qn_libevent PUBLIC
  qn_platform qn_base PkgConfig::LIBEVENT OpenSSL::Crypto OpenSSL::SSL Threads::Threads)
