# Single-file download and upload with the download cache.
add_library(qn_single STATIC
  ${CMAKE_CURRENT_LIST_DIR}/DownloadCache.cpp
)
target_include_directories(qn_single PUBLIC ${CMAKE_SOURCE_DIR})
target_link_libraries(qn_single PUBLIC qn_store qn_messaging qn_platform qn_base)
