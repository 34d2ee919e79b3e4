# FileSha1 over a 1 GiB file against sha1sum of the same file.
add_executable(file_sha1 ${CMAKE_CURRENT_LIST_DIR}/FileSha1Bench.cpp)
target_link_libraries(file_sha1 PRIVATE qn_platform bench_support)
