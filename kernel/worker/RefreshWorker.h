// The refresh worker: the one worker that rescans whole trees. Each request
// names a tree; the worker brings the tree's File table in line with what is
// on disk and always answers with the tree's id, so that the router can
// start the next scan of that tree.
#ifndef QN_WORKER_REFRESH_WORKER_H_
#define QN_WORKER_REFRESH_WORKER_H_

#include <string>

#include "kernel.pb.h"
#include "kernel/monitor/FsVisitor.h"
#include "kernel/monitor/ReadFsTask.h"
#include "kernel/platform/OsFsTraverser.h"
#include "kernel/utils/MessageHandler.h"
#include "kernel/worker/Worker.h"

namespace qn {

// The full scan of one tree: the sorted listing of the root merged with the
// File table sorted by path.
class RefreshTask : public ReadFsTask {
 public:
  // |mode| from ReadFsTask::GetType.
  RefreshTask(const std::string& tree_uuid, const std::string& root, int tree_id, int mode);

  // Walks the root, then merges. ERR_SUCCESS at once when the kernel aborts or
  // the tree leaves the active set (the batch in hand is not applied); else the
  // task's result.
  err_t Run() override;

 private:
  FsVisitor visitor_;
  OsFsTraverser traverser_;
};

// Handles MC_REFRESH_REQUEST.
class RefreshHandler : public MessageHandler {
 public:
  google::protobuf::Message* mutable_msg() override { return &request_; }
  // RefreshTree, then always the reply naming the tree; ERR_SUCCESS.
  err_t HandleMessage(const ZmqSocket& socket, const MsgHead& head, void* context) override;

  // Rescans the normal tree |tree_id| of this device; nothing for another
  // device's tree or a removed one. A root that has gone disables the tree
  // (once) and ends the refresh; a root that is back starts the tree's
  // modules again and, once they run, enables the tree before the scan (a
  // root that cannot be read yet leaves the tree as it is; one whose watch
  // only waits for a limit of the system is enabled and scanned).
  static void RefreshTree(int tree_id);

 private:
  MsgRefreshRequest request_;
};

class RefreshWorker : public Worker {
 public:
  RefreshWorker();

 protected:
  err_t Initialize() override;
};

}  // namespace qn

#endif  // QN_WORKER_REFRESH_WORKER_H_
