// Recursive directory-change notifications over inotify.
//
// Each watched root gets an inotify instance of its own with one watch per
// directory below it (links are never followed). One thread of the watcher
// reads every instance and calls the root's handler, one notification at a
// time, with full paths:
// - a new entry (created, or moved in from elsewhere) is "added"; a new
//   directory is watched, with everything below it, before its handler call,
//   so that entries made in it afterwards are reported too;
// - a removed entry (deleted, or moved out of the root) is "removed";
// - the two halves of a rename inside the root, paired by their cookie, are
//   one "name changed" (old, new); a half whose partner has not come within
//   kMoveHalfWaitMs becomes an "added" or a "removed";
// - written data and attribute changes are "modified";
// - an overflow of the instance's queue means that notifications were lost:
//   the directories below the root are watched again and the handler is told
//   that everything under the root may have changed;
// - a directory below the root that cannot be watched (the user's watch
//   limit, ENOSPC) is reported to the handler as an error; the rest of the
//   tree stays watched;
// - a directory below the root that cannot be watched because it cannot be
//   read (EACCES) is reported the same way and tried again when its mode
//   changes: once it can be read, it is watched with everything below it and
//   reported as "added", so that what changed in it meanwhile is looked at.
//   The same holds for such directories below a watched directory whose
//   mode changes (one that could be listed but not searched).
#ifndef QN_PLATFORM_OS_DIR_WATCHER_H_
#define QN_PLATFORM_OS_DIR_WATCHER_H_

#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace qn {

class IDirChangeHandler {
 public:
  virtual ~IDirChangeHandler() = default;
  virtual void OnFileAdded(const std::string& path) = 0;
  virtual void OnFileRemoved(const std::string& path) = 0;
  virtual void OnFileNameChanged(const std::string& old_path, const std::string& new_path) = 0;
  virtual void OnFileModified(const std::string& path) = 0;
  // Notifications under the root were lost; everything may have changed.
  virtual void OnEventsLost() = 0;
  // The directory |path| could not be watched; |error| is the errno
  // (ENOSPC: the user's limit of watches is reached).
  virtual void OnWatchError(const std::string& path, int error) = 0;
};

// How long the first half of a rename waits for its second half.
constexpr int kMoveHalfWaitMs = 20;

class OsDirWatcher {
 public:
  OsDirWatcher();
  // Unwatches everything and ends the thread.
  ~OsDirWatcher();

  OsDirWatcher(const OsDirWatcher&) = delete;
  OsDirWatcher& operator=(const OsDirWatcher&) = delete;

  // Watches |root| (a directory; "/" separators, no trailing "/") and every
  // directory below it; |handler| is owned from now on, also on failure.
  // |exclude| names entries that are neither watched nor reported: a pattern
  // ending in "*" matches the names beginning with the rest, any other the
  // one name exactly (bytes compared). A rename pair is reported whole when
  // one of its names is not excluded.
  // A root watched already is watched anew (the old watch and its handler
  // go), so that a folder that went and came back is seen again.
  // 0 once the root itself is watched (a directory below it that cannot be
  // watched goes to the handler's OnWatchError, on this thread, and at the
  // watch limit the walk stops), or the errno: ENOTDIR or ENOENT for a root
  // that is not a directory, ENOSPC at the watch limit, EMFILE at the limit of instances. A failure watches
  // nothing.
  int WatchDirectory(const std::string& root, IDirChangeHandler* handler,
                     const std::vector<std::string>& exclude);
  // Stops watching |root| and deletes its handler, after a notification of
  // it that is running has returned (unless called from within one). 0, or
  // ENOENT when the root is not watched.
  int UnwatchDirectory(const std::string& root);
  // UnwatchDirectory for every root.
  void UnwatchAll();

  // The number of directories watched under |root| (0 when not watched).
  int WatchCount(const std::string& root);

 private:
  struct Root;

  void EnsureThread();
  void ThreadMain();
  // Reads and dispatches what is waiting on |root|'s instance.
  void ReadRoot(Root* root);
  // Reports a waiting first half of a rename as a removal.
  void FlushMoveHalves(Root* root);
  void Wake();

  // Guards the roots and every handler call; recursive so that a handler
  // may unwatch.
  std::recursive_mutex mutex_;
  std::vector<std::unique_ptr<Root>> roots_;
  std::thread thread_;
  std::thread::id thread_id_;
  int wake_fd_ = -1;
  bool stopping_ = false;
};

}  // namespace qn

#endif  // QN_PLATFORM_OS_DIR_WATCHER_H_
