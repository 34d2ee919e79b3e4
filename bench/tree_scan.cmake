# The first full scan of 100,000 files of 4 KiB against find | xargs sha1sum.
add_executable(tree_scan ${CMAKE_CURRENT_LIST_DIR}/TreeScanBench.cpp)
target_link_libraries(tree_scan PRIVATE qn_monitor bench_support Threads::Threads)
