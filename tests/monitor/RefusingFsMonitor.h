// A stand-in for the directory watch of the tree roots: it refuses the roots
// it is told to, with the errno it is told (a reached limit, an unreadable
// folder), and otherwise only records the root as watched.
#ifndef QN_TESTS_MONITOR_REFUSING_FS_MONITOR_H_
#define QN_TESTS_MONITOR_REFUSING_FS_MONITOR_H_

#include <map>
#include <mutex>
#include <set>
#include <string>

#include "kernel/monitor/IFsMonitor.h"

namespace qn {
namespace test {

class RefusingFsMonitor : public IFsMonitor {
 public:
  void SetReporter(IFsReporter* /*reporter*/) override {}
  void Stop() override {
    std::lock_guard<std::mutex> lock(mutex_);
    watched_.clear();
  }
  int AddWatch(const std::string& root) override {
    std::lock_guard<std::mutex> lock(mutex_);
    auto refused = refused_.find(root);
    if (refused != refused_.end()) return refused->second;
    watched_.insert(root);
    return 0;
  }
  void DelWatch(const std::string& root) override {
    std::lock_guard<std::mutex> lock(mutex_);
    watched_.erase(root);
  }

  void Refuse(const std::string& root, int error) {
    std::lock_guard<std::mutex> lock(mutex_);
    refused_[root] = error;
  }
  void Accept(const std::string& root) {
    std::lock_guard<std::mutex> lock(mutex_);
    refused_.erase(root);
  }
  bool IsWatched(const std::string& root) {
    std::lock_guard<std::mutex> lock(mutex_);
    return watched_.count(root) > 0;
  }

 private:
  std::mutex mutex_;
  std::map<std::string, int> refused_;
  std::set<std::string> watched_;
};

}  // namespace test
}  // namespace qn

#endif  // QN_TESTS_MONITOR_REFUSING_FS_MONITOR_H_
