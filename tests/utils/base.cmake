mirabel_add_test(utils_base_test
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/AbortTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ErrorCodeTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/HomeDirTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/LogTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/PeerInputTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/StrangerBoundTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/StringUtilsTest.cpp
  LIBS qn_base)
