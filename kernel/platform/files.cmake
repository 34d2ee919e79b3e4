# Files, directories and paths.
target_sources(qn_platform PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/FileSha1.cpp
  ${CMAKE_CURRENT_LIST_DIR}/OsDirHandle.cpp
  ${CMAKE_CURRENT_LIST_DIR}/OsFile.cpp
  ${CMAKE_CURRENT_LIST_DIR}/OsFileStat.cpp
  ${CMAKE_CURRENT_LIST_DIR}/OsFileSystem.cpp
  ${CMAKE_CURRENT_LIST_DIR}/OsFsTraverser.cpp
  ${CMAKE_CURRENT_LIST_DIR}/OsPath.cpp
  ${CMAKE_CURRENT_LIST_DIR}/OsTrash.cpp
)
