# 100,000 File rows through ApplyBatch against one prepared sqlite3 statement.
add_executable(apply_batch ${CMAKE_CURRENT_LIST_DIR}/ApplyBatchBench.cpp)
target_link_libraries(apply_batch PRIVATE qn_database bench_support)
