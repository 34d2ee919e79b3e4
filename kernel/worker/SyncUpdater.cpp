/*
 * Builds a SyncFileTask for one pair of trees from their File tables. Initialize loads and checks
 * both trees and their sync. Update then discards the previous task and merges the two path-sorted
 * tables into a new one. It runs the rename and push-filter steps and publishes the task's counts
 * to the pair's TreePairStat. The stats handed to the task are owned by kept_local_ and
 * kept_remote_.
 */
#include "kernel/worker/SyncUpdater.h"

#include <string.h>

#include <algorithm>

#include "kernel/ITreeManager.h"
#include "kernel/TreePairStat.h"
#include "kernel/database/ContentResolver.h"
#include "kernel/database/ContentUris.h"
#include "kernel/database/ICursor2.h"
#include "kernel/database/TreeVClockOrder.h"
#include "kernel/utils/Abort.h"
#include "kernel/utils/AbortRegistry.h"
#include "kernel/utils/FileStat.h"
#include "kernel/utils/Log.h"
#include "kernel/utils/Sync.h"
#include "kernel/utils/SyncList.h"
#include "kernel/utils/Tree.h"
#include "kernel/worker/SyncFileTask.h"

namespace qn {

SyncUpdater::SyncUpdater(int local_tree_id, int remote_tree_id)
    : local_tree_id_(local_tree_id), remote_tree_id_(remote_tree_id) {}

SyncUpdater::~SyncUpdater() {
  // The task's changes refer to the kept stats.
  task_.reset();
}

bool SyncUpdater::Initialize() {
  // A tree paired with itself is refused before any lookup.
  if (local_tree_id_ == remote_tree_id_) {
    QN_LOG_ERROR("local_tree_id(%d) = remote_tree_id", local_tree_id_);
    return false;
  }
  local_tree_.reset(Tree::GetById(local_tree_id_));
  if (!local_tree_ || !local_tree_->IsLocal()) {
    QN_LOG_ERROR("Local Tree(%d) does not exist", local_tree_id_);
    // Releasing the local tree makes Update a no-op after this failure.
    local_tree_.reset();
    return false;
  }
  remote_tree_.reset(Tree::GetById(remote_tree_id_));
  if (!remote_tree_) {
    QN_LOG_ERROR("Tree(%d) does not exist", remote_tree_id_);
    return false;
  }
  if (local_tree_->sync_id() != remote_tree_->sync_id()) {
    QN_LOG_ERROR("sync_id(%d) of Tree(%d) != sync_id(%d) of Tree(%d)", local_tree_->sync_id(),
                 local_tree_id_, remote_tree_->sync_id(), remote_tree_id_);
    return false;
  }
  sync_.reset(Sync::GetById(local_tree_->sync_id()));
  // A disconnected sync counts as missing, and resetting sync_ makes Update a no-op.
  if (!sync_ || IsSyncPermDisconnected(sync_->permission())) {
    QN_LOG_ERROR("Sync(%d) does not exist", local_tree_->sync_id());
    sync_.reset();
    return false;
  }
  return true;
}

void SyncUpdater::Update(const Device* device, const char* host) {
  if (!local_tree_ || !remote_tree_ || !sync_) return;
  // The task goes first, since it refers to the kept stats cleared next.
  task_.reset();
  kept_local_.clear();
  kept_remote_.clear();
  index_map_.clear();
  task_ = std::make_unique<SyncFileTask>(local_tree_.get(), remote_tree_.get(), sync_.get());
  task_->SetPushFilter(push_filter_);
  task_->SetTransferServer(server_);

  MergeFileLists();

  if (device != nullptr) task_->SetRemoteDevice(device);
  if (host != nullptr) task_->SetRemoteHost(host);
  task_->HandlePullRename();
  task_->FilterPushMeta();
  task_->HandlePushRename();
  UpdateTreePairStat();
}

void SyncUpdater::MergeFileLists() {
  std::vector<std::string> remote_order;
  if (QueryVClockTreeOrder(sync_->id(), local_tree_->uuid(), &uuids_) != ERR_SUCCESS ||
      QueryVClockTreeOrder(sync_->id(), remote_tree_->uuid(), &remote_order) != ERR_SUCCESS) {
    QN_LOG_ERROR("Read the trees of Sync(%d) fail", sync_->id());
    return;
  }
  task_->SetUuidList(&uuids_);
  // Each remote clock index maps to the position of the same uuid in the local order: local [A, B,
  // C] and remote [C, A] give index_map_ [2, 0].
  for (const std::string& uuid : remote_order) {
    auto found = std::find(uuids_.begin(), uuids_.end(), uuid);
    index_map_.push_back(static_cast<int32_t>(found - uuids_.begin()));
  }
  int count = static_cast<int>(uuids_.size());

  std::unique_ptr<ICursor2> local_cursor;
  std::unique_ptr<ICursor2> remote_cursor;
  auto query = [](const std::string& uuid) {
    return std::unique_ptr<ICursor2>(GetContentResolver()->QueryWithSelection(
        GenTreeProviderFileUri(uuid), kFileStatFullProjection, kFileStatFullProjectionCount,
        nullptr, "path"));
  };
  // The lower tree id is queried first, whichever side is local, so both directions of a pair open
  // the two tables in one order.
  if (local_tree_id_ < remote_tree_id_) {
    local_cursor = query(local_tree_->uuid());
    remote_cursor = query(remote_tree_->uuid());
  } else {
    remote_cursor = query(remote_tree_->uuid());
    local_cursor = query(local_tree_->uuid());
  }
  if (!local_cursor || !remote_cursor) {
    QN_LOG_ERROR("Query the File tables of Tree(%d) and Tree(%d) fail", local_tree_id_,
                 remote_tree_id_);
    return;
  }
  auto next_local = [&]() -> std::unique_ptr<FileStat> {
    if (!local_cursor->MoveToNext()) return nullptr;
    return std::make_unique<FileStat>(local_cursor.get(), true);
  };
  auto next_remote = [&]() -> std::unique_ptr<FileStat> {
    if (!remote_cursor->MoveToNext()) return nullptr;
    // Remote stats are read through index_map_, so their clocks line up with the local order of
    // count entries.
    return std::make_unique<FileStat>(remote_cursor.get(), true, index_map_, count);
  };
  std::unique_ptr<FileStat> local = next_local();
  std::unique_ptr<FileStat> remote = next_remote();
  int local_id = local_tree_id_;
  while (local || remote) {
    if (IsAborted() || IsTreePairAborted(local_tree_id_, remote_tree_id_)) break;
    // A side that ran out sorts after the other; local [a, c] against remote [b, c] yields a as
    // local-only, b as remote-only, then c as a pair.
    int order = !local ? 1 : !remote ? -1 : strcmp(local->path.c_str(), remote->path.c_str());
    if (order < 0) {
      // A stat is kept only when the task accepted it, since the task refers to it; a rejected one
      // is freed by the next read.
      if (SyncListNeedSync(local_id, local->path) && task_->Add(local.get(), nullptr)) {
        kept_local_.push_back(std::move(local));
      }
      local = next_local();
    } else if (order > 0) {
      if (SyncListNeedSync(local_id, remote->path) && task_->Add(nullptr, remote.get())) {
        kept_remote_.push_back(std::move(remote));
      }
      remote = next_remote();
    } else {
      // When the shared path is excluded, only local advances; the same remote path then comes up
      // as remote-only and fails the same sync-list test.
      if (SyncListNeedSync(local_id, local->path)) {
        // Both stats are kept whatever Add returns.
        task_->Add(local.get(), remote.get());
        kept_local_.push_back(std::move(local));
        kept_remote_.push_back(std::move(remote));
        remote = next_remote();
      }
      local = next_local();
    }
  }
}

void SyncUpdater::UpdateTreePairStat() {
  std::shared_ptr<TreePairStat> pair = GetTreeManager()->GetTreePairStat(local_tree_id_,
                                                                         remote_tree_id_);
  // Without a pair stat, the counts are not published.
  if (!pair) return;
  pair->SetNumFileToUpload(task_->push_file_count());
  pair->SetNumFileToDownload(task_->pull_file_count());
  pair->SetNumFileConsistent(task_->consistent_files());
  pair->SetNumByteToUpload(task_->push_byte_count());
  pair->SetNumByteToDownload(task_->pull_byte_count());
  pair->SetNumByteConsistent(task_->consistent_bytes());
}

}  // namespace qn
