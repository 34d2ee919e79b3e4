# A sync list of 10,000 rows scrolled from top to bottom (offscreen platform).
find_package(Qt6 REQUIRED COMPONENTS Core Gui Widgets)
add_executable(list_sync_scroll ${CMAKE_CURRENT_LIST_DIR}/ListSyncBench.cpp)
target_link_libraries(list_sync_scroll PRIVATE qn_kit benchmark::benchmark)
