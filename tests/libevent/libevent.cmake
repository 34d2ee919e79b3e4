mirabel_add_test(libevent_heads_test
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/HttpHeadTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/NodeListReaderTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/UrlParserTest.cpp
  LIBS qn_libevent)

mirabel_add_test(libevent_tar_test
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/Sha1PipelineTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/TarTest.cpp
  LIBS qn_libevent)

mirabel_add_test(libevent_loop_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/LibEventBaseTest.cpp
  LIBS qn_libevent)

mirabel_add_test(libevent_socket_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/TarOverSocketTest.cpp
  LIBS qn_libevent)
