#include "kernel/platform/OsDirWatcher.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <iterator>
#include <map>
#include <set>

namespace qn {

namespace {

constexpr uint32_t kWatchMask = IN_CREATE | IN_DELETE | IN_MODIFY | IN_ATTRIB | IN_MOVED_FROM |
                                IN_MOVED_TO | IN_DONT_FOLLOW | IN_ONLYDIR | IN_EXCL_UNLINK;

int64_t MonotonicMs() {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

std::string JoinPath(const std::string& dir, const char* name) {
  if (dir == "/") return dir + name;
  return dir + "/" + name;
}

// Whether |path| is |dir| or lies below it.
bool IsSameOrBelow(const std::string& path, const std::string& dir) {
  if (path.compare(0, dir.size(), dir) != 0) return false;
  if (path.size() == dir.size()) return true;
  return dir == "/" || path[dir.size()] == '/';
}

bool MatchesExclude(const std::vector<std::string>& exclude, const char* name) {
  std::string text(name);
  for (const std::string& pattern : exclude) {
    if (!pattern.empty() && pattern.back() == '*') {
      if (text.compare(0, pattern.size() - 1, pattern, 0, pattern.size() - 1) == 0) return true;
    } else if (text == pattern) {
      return true;
    }
  }
  return false;
}

}  // namespace

struct OsDirWatcher::Root {
  // The first half of a rename, waiting for its second half.
  struct MoveHalf {
    uint32_t cookie = 0;
    std::string path;
    bool is_dir = false;
    bool excluded = false;
    int64_t since_ms = 0;
  };

  ~Root() {
    if (fd >= 0) close(fd);
  }

  // Watches |dir| and the directories below it. 0 once |dir| itself is
  // watched, else its errno (told to the handler when |report_top|). A
  // directory below it that cannot be watched is told to the handler; at
  // the watch limit the walk stops.
  int AddTree(const std::string& dir, bool report_top) {
    int wd = inotify_add_watch(fd, dir.c_str(), kWatchMask);
    if (wd < 0) {
      int error = errno;
      // A directory that went away meanwhile is no failure.
      if (error == ENOENT || error == ENOTDIR) return 0;
      if (error == EACCES) unreadable.insert(dir);
      if (report_top) handler->OnWatchError(dir, error);
      return error;
    }
    unreadable.erase(dir);
    dirs[wd] = dir;
    int dir_fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (dir_fd < 0) return 0;
    DIR* listing = fdopendir(dir_fd);
    if (listing == nullptr) {
      close(dir_fd);
      return 0;
    }
    std::vector<std::string> subdirs;
    while (struct dirent* entry = readdir(listing)) {
      const char* name = entry->d_name;
      if (name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'))) continue;
      bool is_dir = entry->d_type == DT_DIR;
      if (entry->d_type == DT_UNKNOWN) {
        struct stat st;
        is_dir = fstatat(dirfd(listing), name, &st, AT_SYMLINK_NOFOLLOW) == 0 &&
                 S_ISDIR(st.st_mode);
      }
      if (is_dir && !MatchesExclude(exclude, name)) subdirs.push_back(JoinPath(dir, name));
    }
    closedir(listing);
    for (const std::string& sub : subdirs) {
      if (AddTree(sub, true) == ENOSPC) break;
    }
    return 0;
  }

  void RemoveTree(const std::string& dir) {
    for (auto it = dirs.begin(); it != dirs.end();) {
      if (IsSameOrBelow(it->second, dir)) {
        inotify_rm_watch(fd, it->first);
        it = dirs.erase(it);
      } else {
        ++it;
      }
    }
    for (auto it = unreadable.begin(); it != unreadable.end();) {
      it = IsSameOrBelow(*it, dir) ? unreadable.erase(it) : std::next(it);
    }
  }

  void RenameTree(const std::string& from, const std::string& to) {
    for (auto& entry : dirs) {
      if (IsSameOrBelow(entry.second, from)) {
        entry.second = to + entry.second.substr(from.size());
      }
    }
    std::set<std::string> renamed;
    for (const std::string& dir : unreadable) {
      renamed.insert(IsSameOrBelow(dir, from) ? to + dir.substr(from.size()) : dir);
    }
    unreadable.swap(renamed);
  }

  // A directory that could not be watched for want of permission, whose
  // attributes changed: watched now, with everything below it, when it can
  // be read again. True when it is.
  bool WatchIfReadableNow(const std::string& dir) {
    if (unreadable.count(dir) == 0) return false;
    return AddTree(dir, false) == 0 && unreadable.count(dir) == 0;
  }

  // The directory |dir|, watched, changed its attributes: searching it may
  // be allowed now, so the directories below it whose watch was refused for
  // want of permission are tried again. Those watched now, each with
  // everything below it, are returned.
  std::vector<std::string> WatchReadableBelow(const std::string& dir) {
    const std::string prefix = dir == "/" ? dir : dir + "/";
    std::vector<std::string> waiting;
    for (auto it = unreadable.lower_bound(prefix);
         it != unreadable.end() && it->compare(0, prefix.size(), prefix) == 0; ++it) {
      waiting.push_back(*it);
    }
    std::vector<std::string> watched;
    for (const std::string& below : waiting) {
      if (WatchIfReadableNow(below)) watched.push_back(below);
    }
    return watched;
  }

  std::string path;
  std::unique_ptr<IDirChangeHandler> handler;
  std::vector<std::string> exclude;
  int fd = -1;
  std::map<int, std::string> dirs;  // watch descriptor -> directory
  // Directories whose watch was refused for want of permission (EACCES).
  // The mode of such a directory changes on its parent's watch, and then it
  // is tried again; so are those below a watched directory whose own mode
  // changes (a folder that could be listed but not searched).
  std::set<std::string> unreadable;
  bool has_half = false;
  MoveHalf half;
  bool removed = false;  // unwatched from within one of its notifications
};

OsDirWatcher::OsDirWatcher() = default;

OsDirWatcher::~OsDirWatcher() {
  UnwatchAll();
  {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    stopping_ = true;
  }
  Wake();
  if (thread_.joinable()) thread_.join();
  if (wake_fd_ >= 0) close(wake_fd_);
}

int OsDirWatcher::WatchDirectory(const std::string& root, IDirChangeHandler* handler,
                                 const std::vector<std::string>& exclude) {
  std::unique_ptr<Root> entry(new Root());
  entry->handler.reset(handler);
  entry->path = root;
  entry->exclude = exclude;
  struct stat st;
  if (lstat(root.c_str(), &st) != 0) return errno;
  if (!S_ISDIR(st.st_mode)) return ENOTDIR;

  std::lock_guard<std::recursive_mutex> lock(mutex_);
  entry->fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (entry->fd < 0) return errno;
  int error = entry->AddTree(root, false);
  if (error != 0) return error;
  // A root watched again (its folder may have gone and come back, leaving
  // the old watch empty) gets the new watch in place of the old one.
  (void)UnwatchDirectory(root);  // ENOENT: it was not watched
  EnsureThread();
  roots_.push_back(std::move(entry));
  Wake();
  return 0;
}

int OsDirWatcher::UnwatchDirectory(const std::string& root) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  for (auto it = roots_.begin(); it != roots_.end(); ++it) {
    Root* entry = it->get();
    if (entry->removed || entry->path != root) continue;
    if (std::this_thread::get_id() == thread_id_) {
      // Inside one of the root's notifications: the loop deletes it after.
      close(entry->fd);
      entry->fd = -1;
      entry->removed = true;
    } else {
      roots_.erase(it);
    }
    Wake();
    return 0;
  }
  return ENOENT;
}

void OsDirWatcher::UnwatchAll() {
  std::vector<std::string> paths;
  {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    for (const auto& entry : roots_) {
      if (!entry->removed) paths.push_back(entry->path);
    }
  }
  // A root unwatched meanwhile (ENOENT) is what this wants.
  for (const std::string& path : paths) (void)UnwatchDirectory(path);
}

int OsDirWatcher::WatchCount(const std::string& root) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  for (const auto& entry : roots_) {
    if (!entry->removed && entry->path == root) return static_cast<int>(entry->dirs.size());
  }
  return 0;
}

void OsDirWatcher::EnsureThread() {
  if (thread_.joinable()) return;
  if (wake_fd_ < 0) wake_fd_ = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  thread_ = std::thread(&OsDirWatcher::ThreadMain, this);
  thread_id_ = thread_.get_id();
}

void OsDirWatcher::Wake() {
  if (wake_fd_ < 0) return;
  uint64_t one = 1;
  ssize_t written = write(wake_fd_, &one, sizeof(one));
  (void)written;  // a full counter already wakes the thread
}

void OsDirWatcher::ThreadMain() {
  std::vector<struct pollfd> fds;
  for (;;) {
    int timeout = -1;
    {
      std::lock_guard<std::recursive_mutex> lock(mutex_);
      if (stopping_) return;
      fds.clear();
      fds.push_back({wake_fd_, POLLIN, 0});
      for (const auto& entry : roots_) {
        if (entry->removed) continue;
        fds.push_back({entry->fd, POLLIN, 0});
        if (entry->has_half) timeout = kMoveHalfWaitMs;
      }
    }
    int ready = poll(fds.data(), fds.size(), timeout);
    if (ready < 0 && errno != EINTR) return;
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    if (stopping_) return;
    if (fds[0].revents & POLLIN) {
      uint64_t count;
      ssize_t got = read(wake_fd_, &count, sizeof(count));
      (void)got;  // only the wake-up matters
    }
    // Instances are read without blocking, so a descriptor that changed
    // hands since the poll costs one empty read.
    for (size_t i = 0; i < roots_.size(); ++i) {
      Root* entry = roots_[i].get();
      if (entry->removed) continue;
      bool readable = false;
      for (size_t k = 1; k < fds.size(); ++k) {
        if (fds[k].fd == entry->fd && (fds[k].revents & (POLLIN | POLLERR | POLLHUP))) {
          readable = true;
        }
      }
      if (readable) ReadRoot(entry);
      if (!entry->removed && entry->has_half &&
          MonotonicMs() - entry->half.since_ms >= kMoveHalfWaitMs) {
        FlushMoveHalves(entry);
      }
    }
    for (auto it = roots_.begin(); it != roots_.end();) {
      it = (*it)->removed ? roots_.erase(it) : it + 1;
    }
  }
}

void OsDirWatcher::FlushMoveHalves(Root* root) {
  if (!root->has_half) return;
  Root::MoveHalf half = root->half;
  root->has_half = false;
  if (half.is_dir) root->RemoveTree(half.path);
  if (!half.excluded) root->handler->OnFileRemoved(half.path);
}

void OsDirWatcher::ReadRoot(Root* root) {
  alignas(struct inotify_event) char buffer[64 * 1024];
  for (;;) {
    ssize_t length = read(root->fd, buffer, sizeof(buffer));
    if (length <= 0) return;
    for (char* at = buffer; at < buffer + length;) {
      const struct inotify_event* event = reinterpret_cast<const struct inotify_event*>(at);
      at += sizeof(struct inotify_event) + event->len;
      if (root->removed) return;

      if (event->mask & IN_Q_OVERFLOW) {
        // Lost notifications: watch whatever is new, then say so.
        root->has_half = false;
        root->AddTree(root->path, true);
        root->handler->OnEventsLost();
        continue;
      }
      if (event->mask & IN_IGNORED) {
        root->dirs.erase(event->wd);
        continue;
      }
      auto dir = root->dirs.find(event->wd);
      if (dir == root->dirs.end()) continue;
      if (event->len == 0 || event->name[0] == '\0') {
        // The watched directory itself: a change of its mode may let the
        // directories below it be searched, and so watched.
        if (event->mask & IN_ATTRIB) {
          const std::string changed = dir->second;
          for (const std::string& ready : root->WatchReadableBelow(changed)) {
            root->handler->OnFileAdded(ready);
            if (root->removed) return;
          }
        }
        continue;
      }
      std::string path = JoinPath(dir->second, event->name);
      bool excluded = MatchesExclude(root->exclude, event->name);
      bool is_dir = (event->mask & IN_ISDIR) != 0;

      if (event->mask & IN_MOVED_TO) {
        if (root->has_half && root->half.cookie == event->cookie) {
          Root::MoveHalf half = root->half;
          root->has_half = false;
          if (is_dir) {
            if (excluded) {
              root->RemoveTree(half.path);
            } else if (half.excluded) {
              root->AddTree(path, true);
            } else {
              root->RenameTree(half.path, path);
            }
          }
          if (half.excluded && excluded) continue;
          if (half.excluded && is_dir) {
            // An unwatched directory came into view: as if moved in.
            root->handler->OnFileAdded(path);
          } else {
            root->handler->OnFileNameChanged(half.path, path);
          }
          continue;
        }
        FlushMoveHalves(root);
        if (root->removed || excluded) continue;
        if (is_dir) root->AddTree(path, true);
        root->handler->OnFileAdded(path);
        continue;
      }
      // Any other notification ends the wait of a pending half.
      FlushMoveHalves(root);
      if (root->removed) return;
      if (event->mask & IN_MOVED_FROM) {
        root->has_half = true;
        root->half.cookie = event->cookie;
        root->half.path = path;
        root->half.is_dir = is_dir;
        root->half.excluded = excluded;
        root->half.since_ms = MonotonicMs();
        continue;
      }
      if (excluded) continue;
      if (event->mask & IN_CREATE) {
        if (is_dir) root->AddTree(path, true);
        root->handler->OnFileAdded(path);
      } else if (event->mask & IN_DELETE) {
        if (is_dir) root->unreadable.erase(path);
        root->handler->OnFileRemoved(path);
      } else if ((event->mask & IN_ATTRIB) && is_dir && root->WatchIfReadableNow(path)) {
        // Readable again: what changed in it meanwhile is found as if the
        // folder had just arrived.
        root->handler->OnFileAdded(path);
      } else if (event->mask & (IN_MODIFY | IN_ATTRIB)) {
        root->handler->OnFileModified(path);
      }
    }
  }
}

}  // namespace qn
