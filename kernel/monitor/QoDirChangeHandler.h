// Turns the directory watcher's notifications of one tree root into events
// for the change monitor's reporter.
#ifndef QN_MONITOR_QO_DIR_CHANGE_HANDLER_H_
#define QN_MONITOR_QO_DIR_CHANGE_HANDLER_H_

#include <stdint.h>

#include <string>

#include "kernel/platform/OsDirWatcher.h"

namespace qn {

class IFsReporter;

class QoDirChangeHandler : public IDirChangeHandler {
 public:
  // |reporter| is not owned and may be null (nothing is reported). The
  // tree id is looked up once: the normal local tree at |root|, or -1.
  QoDirChangeHandler(const std::string& root, IFsReporter* reporter);

  // Created: the path, then every entry below it that the tree takes.
  void OnFileAdded(const std::string& path) override;
  void OnFileRemoved(const std::string& path) override;
  // Moved away (old) and moved here (new) with one new cookie; each half
  // is left out on its own when its name is ignored.
  void OnFileNameChanged(const std::string& old_path, const std::string& new_path) override;
  void OnFileModified(const std::string& path) override;
  // A rescan of the tree (of every tree when the root is no tree's).
  void OnEventsLost() override;
  // Logged as an error.
  void OnWatchError(const std::string& path, int error) override;

  int tree_id() const { return tree_id_; }

 private:
  void ReportOne(int type, const std::string& path, int64_t cookie);

  std::string root_;
  IFsReporter* reporter_;
  int tree_id_;
};

// The next rename cookie of the process (the first is 1).
int64_t NextMoveCookie();

}  // namespace qn

#endif  // QN_MONITOR_QO_DIR_CHANGE_HANDLER_H_
