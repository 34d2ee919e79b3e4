mirabel_add_test(utils_messaging_test
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/CipherTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ConfigTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/MessageFramingTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ZmqWrapperTest.cpp
  LIBS qn_messaging)
