# The content framework over SQLCipher: URIs, values, selections, cursors,
# the resolver and its providers, batches, the SQLite wrapper, the schema and
# its migrations, the start and stop of the data store and the plain
# settings with the database password.
mirabel_add_library(qn_database SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/ContentFramework.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ContentObserver.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ContentOperation.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ContentProvider.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ContentResolver.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ContentUris.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ContentValues.cpp
  ${CMAKE_CURRENT_LIST_DIR}/CursorProviderDeallocator.cpp
  ${CMAKE_CURRENT_LIST_DIR}/HistoryProvider.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ICursor2.cpp
  ${CMAKE_CURRENT_LIST_DIR}/NullCursor.cpp
  ${CMAKE_CURRENT_LIST_DIR}/OperationList.cpp
  ${CMAKE_CURRENT_LIST_DIR}/PlainConfig.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Selection.cpp
  ${CMAKE_CURRENT_LIST_DIR}/TreeProvider.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Uri.cpp
  ${CMAKE_CURRENT_LIST_DIR}/XSQLite.cpp
  ${CMAKE_CURRENT_LIST_DIR}/XSQLiteCursor.cpp
  ${CMAKE_CURRENT_LIST_DIR}/XSQLiteLock.cpp
  ${CMAKE_CURRENT_LIST_DIR}/XSQLiteTransation.cpp
)
# The engine declares its key calls only for builds with the codec.
target_compile_definitions(qn_database PRIVATE SQLITE_HAS_CODEC)
target_link_libraries(qn_database PUBLIC qn_platform PkgConfig::SQLCIPHER)
