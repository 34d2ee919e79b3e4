# The tree status model: per tree, per tree pair and per transfer list
# counters, the status timer and the progress texts.
mirabel_add_library(qn_tree_status SOURCES
  ${CMAKE_SOURCE_DIR}/kernel/StatusFormat.cpp
  ${CMAKE_SOURCE_DIR}/kernel/TransferList.cpp
  ${CMAKE_SOURCE_DIR}/kernel/TreeManager.cpp
  ${CMAKE_SOURCE_DIR}/kernel/TreePairStat.cpp
  ${CMAKE_SOURCE_DIR}/kernel/TreeStat.cpp
)
target_link_libraries(qn_tree_status PUBLIC qn_platform qn_base Threads::Threads)
