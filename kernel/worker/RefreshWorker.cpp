#include "kernel/worker/RefreshWorker.h"

#include <memory>

#include "kernel/database/ContentResolver.h"
#include "kernel/database/ContentUris.h"
#include "kernel/database/ContentValues.h"
#include "kernel/database/Selection.h"
#include "kernel/platform/OsFileSystem.h"
#include "kernel/transfer/IndexMonitor.h"
#include "kernel/utils/EventNotifier.h"
#include "kernel/utils/InnerRequests.h"
#include "kernel/utils/Log.h"
#include "kernel/utils/Sync.h"
#include "kernel/utils/TableCodes.h"
#include "kernel/utils/Tree.h"

namespace qn {

RefreshTask::RefreshTask(const std::string& tree_uuid, const std::string& root, int tree_id,
                         int mode)
    : ReadFsTask(tree_uuid, root, tree_id, mode),
      visitor_(root, tree_id),
      traverser_(root, &visitor_) {}

err_t RefreshTask::Run() {
  // A walk cut short by an abort leaves what it collected, and the merge
  // below stops on the abort by itself; what the walk could not read the
  // visitor names, and the merge leaves its rows alone.
  traverser_.Traverse();
  visitor_.SortByPath();
  IndexMonitor index(tree_id(), static_cast<int>(visitor_.stats().size()));
  return MergeWithTable(&visitor_, &index);
}

err_t RefreshHandler::HandleMessage(const ZmqSocket& socket, const MsgHead& /*head*/,
                                    void* /*context*/) {
  int tree_id = request_.tree_id();
  RefreshTree(tree_id);
  RefreshResponse response;
  response.body.set_tree_id(tree_id);
  // The reply is what frees the tree in the router; a reply that cannot be
  // sent cannot be answered another way either.
  (void)Request::SendTo(response, socket);
  return ERR_SUCCESS;
}

void RefreshHandler::RefreshTree(int tree_id) {
  std::unique_ptr<Tree> tree(Tree::GetBy(Selection("%s = %d AND %s = %d AND %s = %d", "id",
                                                   tree_id, "status", TableTree::STATUS_NORMAL,
                                                   "device_id",
                                                   static_cast<int>(TableDevice::LOCAL_DEVICE_ID))));
  if (tree == nullptr) return;
  const char* root = tree->root().c_str();
  const char* uuid = tree->uuid().c_str();
  QN_LOG_INFO("Start RefreshTask(%s)", root);
  int mode = ReadFsTask::GetType(*tree);
  if (mode == -1) {
    QN_LOG_ERROR("ReadFsTask::GetType() fail");
    return;
  }

  bool exists = OsDirExists(tree->root());
  if (exists && tree->root_status() == TableTree::ROOT_STATUS_GONE) {
    // The modules first: a root that is there but cannot be watched yet
    // (unreadable) leaves the tree waiting, disabled, for the next root
    // check; a watch that waits only for a limit is no failure of theirs. Enabled now, the tree would ask for a scan at once, which would
    // find it waiting again, over and over.
    err_t err = InitTreeProviderAndModules(tree.get());  // other failures are only logged
    if (err == ERR_MONITOR || err == ERR_TREE_ROOT_MOVED) {
      QN_LOG_INFO("Tree(%s) root(%s) cannot be watched yet.", uuid, root);
      return;
    }
    ContentValues values;
    values.PutBool("is_enabled", true);
    values.PutInt("root_status", TableTree::ROOT_STATUS_PRESENT);
    // The store logs a failed write; the next refresh checks the root again.
    (void)GetContentResolver()->Update(kTreeUri, values, "%s = %d", "id", tree_id);
    QN_LOG_INFO("Tree(%s) root(%s) restored.", uuid, root);
  } else if (!exists && tree->root_status() == TableTree::ROOT_STATUS_PRESENT) {
    ContentValues values;
    values.PutInt("root_status", TableTree::ROOT_STATUS_GONE);
    values.PutBool("is_enabled", false);
    (void)GetContentResolver()->Update(kTreeUri, values, "%s = %d", "id", tree_id);  // as above
    QN_LOG_INFO("Tree(%s) root(%s) removed.", uuid, root);
    return;
  } else if (!exists) {
    QN_LOG_INFO("Tree(%s) root(%s) being ignored.", uuid, root);
    return;
  }

  RefreshTask task(tree->uuid(), tree->root(), tree_id, mode);
  task.set_history_backup_type(tree->backup_type());
  std::unique_ptr<Sync> sync(Sync::GetById(tree->sync_id()));
  int sync_type = SyncTypeToApiType(sync != nullptr ? sync->type() : 0);
  GetEventNotifier()->NotifyRefreshStart(tree->sync_id(), sync_type);
  (void)task.Run();  // its rows tell the outcome; the reply names the tree either way
  GetEventNotifier()->NotifyRefreshFinish(tree->sync_id(), sync_type);
  QN_LOG_INFO("End RefreshTask(%s)", root);
}

RefreshWorker::RefreshWorker() : Worker("RefreshWorker") {
  AddHandler(MC_REFRESH_REQUEST, new RefreshHandler);
}

err_t RefreshWorker::Initialize() {
  // Unchecked: a connect to an in-process name cannot fail once the context
  // exists, and the router binds the names before any worker starts.
  (void)req().Connect(kRefreshBackendUri);
  (void)sub().Connect(kExitUri);
  return ERR_SUCCESS;
}

}  // namespace qn
