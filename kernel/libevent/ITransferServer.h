// The owner of the transfer protocol's traffic of this device: the server
// on the data port and the factory and runner of the client tasks.
#ifndef QN_LIBEVENT_I_TRANSFER_SERVER_H_
#define QN_LIBEVENT_I_TRANSFER_SERVER_H_

#include <string>

#include "kernel/libevent/ILibEventBase.h"
#include "kernel/utils/ErrorCode.h"

namespace qn {

class IDownloadTask;
class IGetTask;
class IPutTask;
class ITaskMonitor;
class ITreeAgent;
class IUploadTask;
class TransferTask;

class ITransferServer : public ILibEventVirtualServer {
 public:
  // Startup (creates the listener on the data port) and Shutdown (ends every
  // connection and task with ERR_CANCELED) run on the loop thread.
  err_t Startup(ILibEventBase* loop) override = 0;
  err_t Shutdown(ILibEventBase* loop) override = 0;
  // Before Startup: the data port and the agent (not owned).
  virtual void Initialize(int data_port, ITreeAgent* agent) = 0;
  virtual void CleanUp() = 0;

  // Task factories (any thread). |monitor| may be null and is not owned;
  // |local_tree_id| is -1 when the caller has no local tree; |method| is
  // ignored; |remote_address| is "tcp://host:port". The caller owns the task
  // and deletes it once its Execute has returned. The task is not started.
  virtual IGetTask* CreateGetTask(ITaskMonitor* monitor, int local_tree_id, const char* method,
                                  const std::string& remote_tree_uuid,
                                  const std::string& remote_address) = 0;
  virtual IDownloadTask* CreateDownloadTask(ITaskMonitor* monitor, int local_tree_id,
                                            const char* method,
                                            const std::string& remote_tree_uuid,
                                            const std::string& remote_address) = 0;
  virtual IPutTask* CreatePutTask(ITaskMonitor* monitor, int local_tree_id, const char* method,
                                  const std::string& remote_tree_uuid,
                                  const std::string& remote_address) = 0;
  virtual IUploadTask* CreateUploadTask(ITaskMonitor* monitor, int local_tree_id,
                                        const char* method, const std::string& remote_tree_uuid,
                                        const std::string& remote_address) = 0;

  virtual ITreeAgent* GetTreeAgent() = 0;
  // Post the cancellation to the loop; the tasks end with ERR_CANCELED. A
  // task that has not started yet never starts.
  virtual void CancelTask(int task_id) = 0;
  virtual void CancelTasksOfTree(int tree_id) = 0;
  // Kept for the interface's layout; answers ERR_GENERAL.
  virtual err_t Reserved(int value) = 0;
  // Re-creates the listener on |port| (not from the loop thread): ERR_SUCCESS,
  // ERR_INVALID_PORT, ERR_LIBEVENT, or ERR_NOT_STARTUP before Startup.
  virtual err_t Listen(int port) = 0;
  virtual ILibEventBase* GetBase() = 0;
  // Posts the start of |task| to the loop and returns at once. A task that
  // cannot start is finished with the reason.
  virtual void ExecuteTask(TransferTask* task) = 0;
};

}  // namespace qn

#endif  // QN_LIBEVENT_I_TRANSFER_SERVER_H_
