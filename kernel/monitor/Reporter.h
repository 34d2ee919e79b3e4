// Sends each event that the watcher adapter sees to the change monitor's
// thread, one small message per event.
#ifndef QN_MONITOR_REPORTER_H_
#define QN_MONITOR_REPORTER_H_

#include <memory>
#include <mutex>
#include <string>

#include "kernel/monitor/IFsReporter.h"
#include "kernel/utils/ErrorCode.h"

namespace qn {

class ZmqContext;
class ZmqSocket;

class Reporter : public IFsReporter {
 public:
  Reporter();
  ~Reporter() override;

  // Connects the reporter's PUSH socket to |endpoint| (the monitor's
  // listener). ERR_SUCCESS or the socket's error.
  err_t Connect(ZmqContext* context, const std::string& endpoint);

  // The name rules: ignored names and the meta file.
  bool IsIgnored(const std::string& path) override;
  // Sends one request with the event, unless its path lies in an ignored
  // folder of the tree. 0 whatever the send does. Safe from any thread:
  // sends never overlap.
  int Report(const std::string& root, const FsEvent& event) override;
  // Nothing more than looking the tree up. 0.
  int ReportRootRemoved(const std::string& root) override;
  // A rescan of every normal local tree. 0.
  int ReportAllChanged() override;

 private:
  std::mutex send_mutex_;
  std::unique_ptr<ZmqSocket> push_;
};

}  // namespace qn

#endif  // QN_MONITOR_REPORTER_H_
