# A "GET tar" of 1 GiB in 20 files over 127.0.0.1 against "cp -r".
add_executable(transfer_get ${CMAKE_CURRENT_LIST_DIR}/TransferGetBench.cpp)
target_link_libraries(transfer_get PRIVATE qn_transfer qn_tree_agent bench_support Threads::Threads)
