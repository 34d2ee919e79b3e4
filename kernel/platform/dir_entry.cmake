# Calls on the entries of an open directory.
target_sources(qn_platform PRIVATE ${CMAKE_CURRENT_LIST_DIR}/OsDirEntry.cpp)
