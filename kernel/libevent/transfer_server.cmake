# The transfer server with its connections, and the client transfer tasks:
# "GET tar", "PUT tar" and "PUT tar/upload" on the data port.
mirabel_add_library(qn_transfer SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/DownloadTask2.cpp
  ${CMAKE_CURRENT_LIST_DIR}/EmptyResponseParser.cpp
  ${CMAKE_CURRENT_LIST_DIR}/TarGetRequestParser.cpp
  ${CMAKE_CURRENT_LIST_DIR}/TarGetResponseWriter.cpp
  ${CMAKE_CURRENT_LIST_DIR}/TarGetTask2.cpp
  ${CMAKE_CURRENT_LIST_DIR}/TarPutRequestParser.cpp
  ${CMAKE_CURRENT_LIST_DIR}/TarPutResponseWriter.cpp
  ${CMAKE_CURRENT_LIST_DIR}/TarPutTask2.cpp
  ${CMAKE_CURRENT_LIST_DIR}/TarReceiveTask.cpp
  ${CMAKE_CURRENT_LIST_DIR}/TarSendTask.cpp
  ${CMAKE_CURRENT_LIST_DIR}/TransferConnection.cpp
  ${CMAKE_CURRENT_LIST_DIR}/TransferRateFloor.cpp
  ${CMAKE_CURRENT_LIST_DIR}/TransferServer2.cpp
  ${CMAKE_CURRENT_LIST_DIR}/TransferSocket.cpp
  ${CMAKE_CURRENT_LIST_DIR}/TransferTask.cpp
  ${CMAKE_CURRENT_LIST_DIR}/UploadTask2.cpp
)
target_link_libraries(qn_transfer PUBLIC qn_libevent qn_store qn_transfer_proto qn_proto)
