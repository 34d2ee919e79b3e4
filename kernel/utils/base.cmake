# Bottom level: logging, error codes, string helpers, the abort flag, the
# default data directory.
mirabel_add_library(qn_base SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/Abort.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ErrorCode.cpp
  ${CMAKE_CURRENT_LIST_DIR}/HomeDir.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Log.cpp
  ${CMAKE_CURRENT_LIST_DIR}/PeerInput.cpp
  ${CMAKE_CURRENT_LIST_DIR}/StrangerBound.cpp
  ${CMAKE_CURRENT_LIST_DIR}/StringUtils.cpp
)
target_link_libraries(qn_base PUBLIC OpenSSL::Crypto Threads::Threads)
