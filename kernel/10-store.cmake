# The record and store level: file statistics, vector clocks, the change
# sequence counter, device records, table codes, history. Trees, syncs and
# the persistence code add their sources with target_sources(qn_store ...)
# from their own files in this folder.
add_library(qn_store STATIC
  ${CMAKE_SOURCE_DIR}/kernel/utils/FileChange.cpp
  ${CMAKE_SOURCE_DIR}/kernel/utils/TableCodes.cpp
  ${CMAKE_SOURCE_DIR}/kernel/utils/VClock.cpp
)
target_include_directories(qn_store PUBLIC ${CMAKE_SOURCE_DIR})
target_link_libraries(qn_store PUBLIC qn_proto qn_platform qn_base)
foreach(_qn_dep qn_database qn_messaging)
  if(TARGET ${_qn_dep})
    target_link_libraries(qn_store PUBLIC ${_qn_dep})
  endif()
endforeach()
