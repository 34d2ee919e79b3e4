# Threads, locks, events, counters, timers, sockets and system services.
target_sources(qn_platform PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/AtomicInt64.cpp
  ${CMAKE_CURRENT_LIST_DIR}/OsAddrInfo.cpp
  ${CMAKE_CURRENT_LIST_DIR}/OsEvent.cpp
  ${CMAKE_CURRENT_LIST_DIR}/OsMutex.cpp
  ${CMAKE_CURRENT_LIST_DIR}/OsNetwork.cpp
  ${CMAKE_CURRENT_LIST_DIR}/OsRunnableThread.cpp
  ${CMAKE_CURRENT_LIST_DIR}/OsTcpSocket.cpp
  ${CMAKE_CURRENT_LIST_DIR}/OsThread.cpp
  ${CMAKE_CURRENT_LIST_DIR}/OsTimer.cpp
  ${CMAKE_CURRENT_LIST_DIR}/OsUdpSocket.cpp
  ${CMAKE_CURRENT_LIST_DIR}/RwLock.cpp
)
