# One sync of a pair of trees through the transfer server over 127.0.0.1
# against "cp -r" and a tar pipe over a loopback TCP connection.
add_executable(sync_pair ${CMAKE_CURRENT_LIST_DIR}/SyncPairBench.cpp)
target_link_libraries(sync_pair PRIVATE qn_sync_task qn_tree_agent qn_monitor bench_support
  Threads::Threads)
