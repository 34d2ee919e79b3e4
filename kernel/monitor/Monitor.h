// The change monitor: one thread that collects the watched trees' events,
// merges them (MonitorEventQueue) and pushes one report per tree root to the
// inner workers.
//
// The thread waits for a report or for the kernel's exit broadcast. The
// first report of a quiet period sets a deadline of flush_ms; at the
// deadline the ready events leave; when some are held, the next flush comes
// flush_ms later.
#ifndef QN_MONITOR_MONITOR_H_
#define QN_MONITOR_MONITOR_H_

#include <stdint.h>

#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "kernel.pb.h"
#include "kernel/monitor/MonitorEventQueue.h"
#include "kernel/platform/OsThread.h"
#include "kernel/utils/ErrorCode.h"
#include "kernel/utils/InnerRequests.h"
#include "kernel/utils/TreeHooks.h"

namespace qn {

class IFsMonitor;
class Reporter;
class ZmqContext;
class ZmqSocket;

// Where the reporter sends each event to the monitor.
constexpr const char kMonitorListenerUri[] = "inproc://monitor_listener";

// Where the monitor listens and pushes, and its timing.
struct MonitorOptions {
  std::string listener_endpoint = kMonitorListenerUri;
  std::string inner_endpoint = kInnerPullFronterUri;
  std::string exit_endpoint = kExitUri;
  int64_t flush_ms = 2000;  // from the first event of a quiet period
  int64_t quiet_ms = 100;   // how long a creation or modification must rest
  // The clock (ms since 1970); OsTimeInMs when empty.
  std::function<int64_t()> now_ms;
};

class Monitor : public OsThread, public ITreeWatcher {
 public:
  // |fs_monitor| is not owned; null: the process's (GetFsMonitor). The
  // context is the process's when null.
  explicit Monitor(MonitorOptions options = MonitorOptions(), IFsMonitor* fs_monitor = nullptr,
                   ZmqContext* context = nullptr);
  ~Monitor() override;

  // ERR_SUCCESS when started already. Creates the sockets and the reporter,
  // gives the reporter to the watcher, starts the thread and registers as the
  // trees' watcher (SetTreeWatcher). ERR_OS_THREAD when the watcher or the
  // thread cannot be started, ERR_ZMQ when a socket cannot be bound or
  // connected.
  err_t Startup();
  // Nothing when not started. Stops the watcher, ends the thread (also when
  // the exit broadcast never came), closes the sockets, deletes the reporter
  // and unregisters as the trees' watcher. Events never flushed are dropped.
  void Shutdown();

  // ERR_NOT_STARTUP before Startup; ERR_MONITOR when the watcher refuses the
  // root; else ERR_SUCCESS. A root refused for a limit of the system (the
  // user's inotify watches or instances) is ERR_SUCCESS: it is there and can
  // be read, so its tree runs, kept in step by scans, while its watch waits
  // (logged once with the limit's name) to be tried again at the root
  // checks (RetryWaitingWatches).
  err_t AddWatch(const std::string& root) override;
  // Also ends the wait of a root whose watch waits.
  err_t DelWatch(const std::string& root) override;
  void RetryWaitingWatches(std::vector<std::string>* watched,
                           std::vector<std::string>* waiting) override;
  // Whether the watch of |root| waits for a limit.
  bool IsWatchWaiting(const std::string& root);

  // Has |event| looked at again: it goes to the reporter as a new event.
  void ReportEvent(const std::string& tree_root, const MsgReportEvent& event);

  bool started() const { return started_; }

  int Run() override;

 private:
  int64_t Now() const;
  void ReceiveOne();
  // Pushes what may leave; true when events stay pending.
  bool FlushReady();

  MonitorOptions options_;
  ZmqContext* context_;
  std::unique_ptr<ZmqSocket> pull_;
  std::unique_ptr<ZmqSocket> push_;
  std::unique_ptr<ZmqSocket> sub_;
  // Ends the thread at Shutdown when the kernel's broadcast did not.
  std::unique_ptr<ZmqSocket> stop_pub_;
  std::string stop_endpoint_;
  IFsMonitor* fs_monitor_;
  std::mutex reporter_mutex_;
  std::unique_ptr<Reporter> reporter_;
  MonitorEventQueue pending_;
  bool started_ = false;
  // The roots whose watch waits for a limit. A root unwatched while its
  // watch is being tried again goes to unwatched_while_retried_, so that the
  // retry takes back a watch it made meanwhile.
  std::mutex waiting_mutex_;
  std::set<std::string> waiting_;
  std::set<std::string> retrying_;
  std::set<std::string> unwatched_while_retried_;
};

// The process-wide change monitor.
Monitor* GetMonitor();

}  // namespace qn

#endif  // QN_MONITOR_MONITOR_H_
