# TarWriter and TarParser against "tar -c | tar -x" of the same files.
add_executable(tar_stream ${CMAKE_CURRENT_LIST_DIR}/TarBench.cpp)
target_link_libraries(tar_stream PRIVATE qn_libevent bench_support Threads::Threads)
