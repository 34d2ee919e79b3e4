# The first full scan of 100,000 files of 4 KiB against find | xargs sha1sum,
# and the rescan of a folder that can be listed but not searched.
add_executable(tree_scan ${CMAKE_CURRENT_LIST_DIR}/TreeScanBench.cpp)
target_link_libraries(tree_scan PRIVATE qn_monitor bench_support Threads::Threads)
# The permission switch of the tests, to make a folder unsearchable as root.
target_include_directories(tree_scan PRIVATE ${CMAKE_SOURCE_DIR}/tests)
