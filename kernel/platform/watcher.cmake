# The directory-change watcher over inotify.
target_sources(qn_platform PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/OsDirWatcher.cpp
)
