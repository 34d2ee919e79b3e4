# Single-file download and upload with the download cache.
mirabel_add_library(qn_single SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/Download.cpp
  ${CMAKE_CURRENT_LIST_DIR}/DownloadCache.cpp
  ${CMAKE_CURRENT_LIST_DIR}/DownloadThread.cpp
  ${CMAKE_CURRENT_LIST_DIR}/IssueFindFileRequest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/UpDownload.cpp
  ${CMAKE_CURRENT_LIST_DIR}/UpDownloadMonitor.cpp
  ${CMAKE_CURRENT_LIST_DIR}/UpDownloadThread.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Upload.cpp
  ${CMAKE_CURRENT_LIST_DIR}/UploadThread.cpp
)
target_link_libraries(qn_single PUBLIC qn_transfer qn_libevent qn_store qn_messaging qn_platform qn_base)
