#include "kernel/worker/SyncUploadHandler.h"

#include <memory>

#include "kernel/platform/OsFileSystem.h"
#include "kernel/utils/Log.h"
#include "kernel/utils/PeerInput.h"
#include "kernel/utils/Sync.h"
#include "kernel/utils/TableCodes.h"
#include "kernel/utils/Tree.h"
#include "kernel/worker/PushSender.h"
#include "kernel/worker/SyncFileOps.h"

namespace qn {

SyncUploadHandler::SyncUploadHandler(const std::string& tree_uuid, const std::string& tmp_dir)
    : tree_uuid_(tree_uuid), tmp_dir_(tmp_dir) {
  std::unique_ptr<Tree> tree;
  if (IsValidUuid(tree_uuid)) tree.reset(Tree::GetByUuid(tree_uuid));
  if (!tree || !tree->IsLocal() || tree->status() != TableTree::STATUS_NORMAL) {
    QN_LOG_ERROR("Noent Tree(%s)", tree_uuid.c_str());
    return;
  }
  // A copy that takes no changes from others takes no upload either.
  if (!SyncCopyTakesChanges(Sync::GetPermById(tree->sync_id()))) {
    QN_LOG_ERROR("Noent Sync(%d)", tree->sync_id());
    return;
  }
  root_ = tree->root();
}

SyncUploadHandler::~SyncUploadHandler() {
  if (!tmp_dir_.empty() && OsDeleteDirectories(tmp_dir_, true) != 0) {
    QN_LOG_WARN("Remove temporary folder(%s) fail", tmp_dir_.c_str());
  }
}

bool SyncUploadHandler::OnHandleFile(const std::string& tar_path, const std::string& tmp_path,
                                     const std::string& /*sha1*/) {
  if (root_.empty()) {
    QN_LOG_ERROR("Has fail in Construct");
    return false;
  }
  // The validator refuses every path that could leave the tree, and the
  // root itself.
  if (!IsValidPeerPath(tar_path) || tar_path == "/") {
    QN_LOG_ERROR("Upload path(%s) refused", tar_path.c_str());
    return false;
  }
  std::string target = TreeFilePath(root_, tar_path);
  if (OsExists(target)) {
    QN_LOG_ERROR("Upload target file (%s) exists", target.c_str());
    return false;
  }
  // The move itself never replaces either: a file that appears meanwhile
  // makes it fail.
  return MoveFileIntoTree(tmp_path, root_, tar_path);
}

}  // namespace qn
