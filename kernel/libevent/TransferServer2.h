// The transfer server of this device: listens on the data port and serves
// every accepted connection with a TransferConnection; creates, starts and
// cancels the client transfer tasks. Its tables and callbacks live on the
// main event loop.
#ifndef QN_LIBEVENT_TRANSFER_SERVER2_H_
#define QN_LIBEVENT_TRANSFER_SERVER2_H_

#include <atomic>
#include <map>
#include <memory>
#include <string>

#include "kernel/libevent/ITransferServer.h"
#include "kernel/libevent/LibEventDelegates.h"
#include "kernel/libevent/TransferRateFloor.h"
#include "kernel/platform/OsMutex.h"

struct evconnlistener;

namespace qn {

class TransferConnection;

class TransferServer2 : public ITransferServer, public IListenEventDelegate {
 public:
  TransferServer2();
  ~TransferServer2() override;

  TransferServer2(const TransferServer2&) = delete;
  TransferServer2& operator=(const TransferServer2&) = delete;

  err_t Startup(ILibEventBase* loop) override;
  err_t Shutdown(ILibEventBase* loop) override;
  void Initialize(int data_port, ITreeAgent* agent) override;
  void CleanUp() override;
  IGetTask* CreateGetTask(ITaskMonitor* monitor, int local_tree_id, const char* method,
                          const std::string& remote_tree_uuid,
                          const std::string& remote_address) override;
  IDownloadTask* CreateDownloadTask(ITaskMonitor* monitor, int local_tree_id, const char* method,
                                    const std::string& remote_tree_uuid,
                                    const std::string& remote_address) override;
  IPutTask* CreatePutTask(ITaskMonitor* monitor, int local_tree_id, const char* method,
                          const std::string& remote_tree_uuid,
                          const std::string& remote_address) override;
  IUploadTask* CreateUploadTask(ITaskMonitor* monitor, int local_tree_id, const char* method,
                                const std::string& remote_tree_uuid,
                                const std::string& remote_address) override;
  ITreeAgent* GetTreeAgent() override { return agent_; }
  void CancelTask(int task_id) override;
  void CancelTasksOfTree(int tree_id) override;
  err_t Reserved(int value) override;
  err_t Listen(int port) override;
  ILibEventBase* GetBase() override { return loop_.load(); }
  void ExecuteTask(TransferTask* task) override;

  void OnAccept(evconnlistener* listener, evutil_socket_t socket, sockaddr* address,
                int address_length) override;

  // Loop thread: a task or connection that has ended leaves the table.
  void RemoveTask(int task_id);
  void RemoveConnection(int connection_id);
  // A task being destroyed (owner's thread).
  void ForgetTask(int task_id);

  // How long a transfer socket may wait to read or to write before it is
  // given up (milliseconds; 0 or less: without limit). Takes effect for
  // connections and tasks started afterwards.
  void SetIdleTimeout(int ms) { idle_timeout_ms_ = ms; }
  int idle_timeout_ms() const { return idle_timeout_ms_; }
  // The least that an accepted connection must read or write in every
  // window, however often bytes trickle in (0: no floor). Takes effect for
  // connections accepted afterwards.
  void SetRateFloor(int window_ms, int64_t min_bytes) {
    rate_window_ms_ = window_ms;
    rate_min_bytes_ = min_bytes;
  }
  // The port listened on.
  int data_port() const { return data_port_; }

 private:
  struct TaskStep;

  err_t CreateListener(int port);
  // Takes a new task into the table of tasks not yet started.
  void Register(TransferTask* task);
  bool TaskOfTree(TransferTask* task, int tree_id);
  void StartTask(int task_id);
  void CancelRunningTask(int task_id);
  void CancelRunningOfTree(int tree_id);
  static void StartTaskStep(void* step);
  static void CancelTaskStep(void* step);
  static void CancelTreeStep(void* step);
  static err_t ListenStep(void* step);

  std::atomic<int> data_port_{0};
  ITreeAgent* agent_ = nullptr;
  std::atomic<ILibEventBase*> loop_{nullptr};
  evconnlistener* listener_ = nullptr;
  std::atomic<int> next_id_{0};
  std::atomic<int> idle_timeout_ms_;
  std::atomic<int> rate_window_ms_{kTransferRateWindowMs};
  std::atomic<int64_t> rate_min_bytes_{kTransferRateMinBytes};
  std::map<int, std::shared_ptr<TransferConnection>> connections_;
  std::map<int, TransferTask*> tasks_;

  // Tasks created and not yet started on the loop, with whether their start
  // has been posted; guarded by |waiting_mutex_|. |running_| tells whether
  // the loop takes new starts.
  OsMutex waiting_mutex_;
  std::map<int, std::pair<TransferTask*, bool>> waiting_;
  bool running_ = false;
};

// The process-wide transfer server.
TransferServer2* GetTransferServer();

}  // namespace qn

#endif  // QN_LIBEVENT_TRANSFER_SERVER2_H_
