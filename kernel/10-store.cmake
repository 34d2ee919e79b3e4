# The record and store level: file statistics, vector clocks, the change
# sequence counter, device records, table codes, clock positions by tree
# uuid, history. Trees, syncs and the persistence code add their sources with
# target_sources(qn_store PRIVATE ...) from their own files in this folder.
mirabel_add_library(qn_store SOURCES
  ${CMAKE_SOURCE_DIR}/kernel/database/TreeVClockOrder.cpp
  ${CMAKE_SOURCE_DIR}/kernel/history/HistoryDataSource.cpp
  ${CMAKE_SOURCE_DIR}/kernel/utils/Device.cpp
  ${CMAKE_SOURCE_DIR}/kernel/utils/FileChange.cpp
  ${CMAKE_SOURCE_DIR}/kernel/utils/FileStat.cpp
  ${CMAKE_SOURCE_DIR}/kernel/utils/TableCodes.cpp
  ${CMAKE_SOURCE_DIR}/kernel/utils/Usn.cpp
  ${CMAKE_SOURCE_DIR}/kernel/utils/VClock.cpp
)
target_link_libraries(qn_store PUBLIC qn_database qn_messaging qn_proto qn_platform qn_base)
