/*
 * Receives a pushed tar stream into a local tree. The meta entry is parsed and checked against the
 * connection's tree, the sender and the sync's permissions. Every pushed stat is then planned
 * against the local row and sorted into renames, removals, metadata changes, or data changes that
 * later entries must deliver. Renames, metadata changes and removals are applied right away in
 * batches. Each later entry whose SHA-1 matches the plan joins a pending list, which is applied in
 * batches as it grows and once more in the destructor. The dropped and failure counters decide
 * whether the push counts as whole.
 */
#include "kernel/worker/SyncPutHandler.h"

#include <string.h>

#include <algorithm>

#include "kernel/database/ContentResolver.h"
#include "kernel/database/ContentUris.h"
#include "kernel/database/ICursor2.h"
#include "kernel/database/OperationList.h"
#include "kernel/database/Selection.h"
#include "kernel/database/SyncStore.h"
#include "kernel/database/TreeVClockOrder.h"
#include "kernel/database/Uri.h"
#include "kernel/libevent/TarPutRequestParser.h"
#include "kernel/libevent/TransferSocket.h"
#include "kernel/platform/OsFileSystem.h"
#include "kernel/platform/OsPath.h"
#include "kernel/utils/Abort.h"
#include "kernel/utils/AbortRegistry.h"
#include "kernel/utils/EventNotifier.h"
#include "kernel/utils/FileStat.h"
#include "kernel/utils/Log.h"
#include "kernel/utils/PeerInput.h"
#include "kernel/utils/Sync.h"
#include "kernel/utils/SyncList.h"
#include "kernel/utils/TableCodes.h"
#include "kernel/utils/Tree.h"
#include "kernel/utils/VClock.h"
#include "kernel/worker/PushSender.h"
#include "kernel/worker/PushSyncRenameHandler.h"
#include "kernel/worker/SyncBatch.h"
#include "kernel/worker/SyncFile.h"
#include "kernel/worker/SyncFileChecker.h"
#include "kernel/worker/SyncFileRename.h"
#include "kernel/worker/SyncGetHandler.h"
#include "kernel/worker/SyncMask.h"
#include "kernel/worker/SyncPlan.h"

namespace qn {

namespace {

// Orders by descending byte order of path, so a child such as "a/b/c" sorts before "a/b", its
// parent, whose path is a prefix of it.
bool PathGreater(const std::unique_ptr<SyncFile>& a, const std::unique_ptr<SyncFile>& b) {
  return strcmp(a->path().c_str(), b->path().c_str()) > 0;
}

// The normal tree of |uuid| (any device), or null.
std::unique_ptr<Tree> NormalTreeByUuid(const std::string& uuid) {
  if (!IsValidUuid(uuid)) return nullptr;
  std::unique_ptr<Tree> tree(Tree::GetByUuid(uuid));
  // An invalid uuid is never looked up, and a tree in any status other than normal is treated as
  // absent.
  if (tree && tree->status() != TableTree::STATUS_NORMAL) tree.reset();
  return tree;
}

}  // namespace

SyncPutHandler::SyncPutHandler(const std::string& tmp_dir, const std::string& sender_tree_uuid)
    : tmp_dir_(tmp_dir), sender_tree_uuid_(sender_tree_uuid) {}

SyncPutHandler::~SyncPutHandler() {
  // Data entries that did not fill a batch are applied here, before completeness is judged, so
  // they count in applied_ and dropped_.
  HandleDataTasks();
  // local_tree_ is set once the meta named a valid receiving tree, so a push that failed at a
  // later step gets the warning instead of a new last sync time.
  if (local_tree_ && sync_ && meta_parsed_ && complete()) {
    UpdateLastSyncTime(sync_->id());
  } else if (local_tree_) {
    QN_LOG_WARN("Push into Tree(%s) not taken whole: last sync time kept",
                local_tree_->uuid().c_str());
  }
  // applied_ grows only in HandleDataTasks, so renames and metadata changes applied during parsing
  // are not part of this report.
  GetEventNotifier()->NotifyFilesUpdated(applied_);
  // The changes refer to the stats: drop them first.
  pending_data_.clear();
  expected_data_.clear();
  renames_.clear();
  removals_.clear();
  meta_changes_.clear();
  // The folder goes last, after every change that read its content from it has been applied.
  if (!tmp_dir_.empty() && OsDeleteDirectories(tmp_dir_, true) != 0) {
    QN_LOG_WARN("Remove temporary folder(%s) fail", tmp_dir_.c_str());
  }
}

bool SyncPutHandler::complete() const {
  // Plans still in expected_data_ never received their data, so a stream that ends early is not
  // complete.
  return meta_error_ == ERR_SUCCESS && failure_ == ERR_SUCCESS && dropped_ == 0 &&
         expected_data_.empty();
}

bool SyncPutHandler::OnHandleFile(const std::string& tar_path, const std::string& /*tmp_path*/,
                                  const std::string& sha1) {
  if (tar_path == kPushMetaPath) {
    // A failed meta also blocks any later meta entry, so one stream is never planned twice.
    if (meta_parsed_ || meta_error_ != ERR_SUCCESS) {
      QN_LOG_WARN("Second meta file in one push refused");
      return false;
    }
    err_t err = ParseMetaFile();
    if (err != ERR_SUCCESS) {
      meta_error_ = err;
      QN_LOG_ERROR("ParseMetaFile fail");
      return false;
    }
    meta_parsed_ = true;
    return true;
  }
  auto found = expected_data_.find(tar_path);
  if (found == expected_data_.end()) {
    QN_LOG_WARN("Handle File(%s) not in SyncFiles", tar_path.c_str());
    // Entries before the meta find expected_data_ empty and are refused without counting, since
    // nothing was planned yet.
    if (meta_parsed_) ++dropped_;
    return false;
  }
  // The plan is removed before the SHA-1 check, so a mismatch consumes it; a second entry of that
  // path is then refused as unplanned.
  std::unique_ptr<SyncFile> change = std::move(found->second);
  expected_data_.erase(found);
  const std::string& planned = change->remote_stat()->sha1;
  // A plan with no SHA-1 accepts no data, even when the received SHA-1 is empty too.
  if (planned.empty() || planned != sha1) {
    QN_LOG_INFO("Download file(%s) sha1(%s) diff from sha1(%s) in last find", tar_path.c_str(),
                sha1.c_str(), planned.c_str());
    ++dropped_;
    return false;
  }
  pending_data_.push_back(std::move(change));
  // Flushing once the list exceeds kSyncBatchChanges keeps it at most kSyncBatchChanges + 1
  // changes long.
  if (meta_parsed_ && static_cast<int>(pending_data_.size()) > kSyncBatchChanges) {
    HandleDataTasks();
  }
  return true;
}

err_t SyncPutHandler::ParseMetaFile() {
  std::string meta_path = JoinTreePath(tmp_dir_, kPushMetaPath);
  err_t err = ReadPushMeta(meta_path, &meta_);
  if (err != ERR_SUCCESS) return err;

  const std::string& local_uuid = meta_.local_tree_uuid();
  const std::string& remote_uuid = meta_.remote_tree_uuid();
  std::unique_ptr<Tree> local = NormalTreeByUuid(local_uuid);
  if (!local || !local->IsLocal()) {
    QN_LOG_ERROR("Tree(%s) does not exist", local_uuid.c_str());
    return ERR_TREE_NOENT;
  }
  // The meta file names the tree it goes into; it must be the tree whose
  // temporary folder took the stream, the one the connection locked.
  std::string root = local->root();
  while (root.size() > 1 && root.back() == '/') root.pop_back();
  if (OsDirName(tmp_dir_) != root) {
    QN_LOG_ERROR("Meta file names Tree(%s), which did not receive the stream",
                 local_uuid.c_str());
    return ERR_SYNCDIR_MISMATCH;
  }
  // From here on local_tree_ is set, so any later refusal in this method makes the destructor log
  // a push not taken whole.
  local_root_ = local->root();
  authority_ = GenTreeProviderAuthority(local->uuid());
  file_uri_ = std::make_unique<Uri>(GenTreeProviderFileUri(local->uuid()));
  local_tree_ = std::move(local);

  // The pushing tree is the one the connection was admitted for, never one
  // that the meta file alone names.
  if (remote_uuid != sender_tree_uuid_) {
    QN_LOG_ERROR("Meta file names Tree(%s), the push comes from Tree(%s)", remote_uuid.c_str(),
                 sender_tree_uuid_.c_str());
    return ERR_PERMISSION_DENY;
  }
  std::unique_ptr<Tree> remote = NormalTreeByUuid(remote_uuid);
  // A sender naming the receiving tree itself is refused as if it did not exist.
  if (!remote || remote->uuid() == local_tree_->uuid()) {
    QN_LOG_ERROR("Tree(%s) does not exist", remote_uuid.c_str());
    return ERR_TREE_NOENT;
  }
  if (remote->sync_id() != local_tree_->sync_id()) {
    QN_LOG_ERROR("Tree(%s) and Tree(%s) has different sync->id()", local_uuid.c_str(),
                 remote_uuid.c_str());
    return ERR_SYNCDIR_MISMATCH;
  }
  int sync_id = local_tree_->sync_id();
  std::unique_ptr<Sync> sync(Sync::GetById(sync_id));
  // A sync whose permission takes no changes into this copy is refused like a missing one.
  if (!sync || !SyncCopyTakesChanges(sync->permission())) {
    QN_LOG_ERROR("Noent Sync(%d)", sync_id);
    return ERR_SYNC_NOENT;
  }
  if (!PushSenderMayWrite(ReadPushSenderFacts(remote->device_id(), sync_id, sync->device_id()))) {
    QN_LOG_ERROR("Tree(%s) may not write into Sync(%d)", remote_uuid.c_str(), sync_id);
    return ERR_PERMISSION_DENY;
  }
  remote_tree_ = std::move(remote);
  sync_ = std::move(sync);

  // The checker gets its own copies of both trees and the sync, read again by id, instead of the
  // handler's objects.
  checker_ = std::make_unique<SyncFileChecker>(
      std::unique_ptr<Tree>(Tree::GetById(local_tree_->id())),
      std::unique_ptr<Tree>(Tree::GetById(remote_tree_->id())),
      std::unique_ptr<Sync>(Sync::GetById(sync_id)));
  err = InsertNewTreeUuids();
  if (err != ERR_SUCCESS) return err;
  // After this only data changes remain, in expected_data_; renames, metadata changes and removals
  // have been applied.
  HandleRemoteChanges();
  // Clearing releases changes already applied, while the stats they referred to stay in
  // remote_stats_ and local_stats_.
  removals_.clear();
  meta_changes_.clear();
  return ERR_SUCCESS;
}

err_t SyncPutHandler::InsertNewTreeUuids() {
  const MsgRemoteMeta& remote_meta = meta_.remote_meta();
  // Unknown uuids become Tree rows known only from a clock; a list that is
  // bad, repeats a uuid or would pass the sync's bound is refused whole.
  err_t err = MapPeerVClockUuids(sync_->id(), local_tree_->uuid(), remote_meta, &index_map_,
                                 &clock_count_);
  if (err != ERR_SUCCESS) {
    QN_LOG_ERROR("Insert new uuids fail.");
    // A bad uuid is reported as a malformed message; any other mapping failure is reported as
    // general.
    return err == ERR_INVALID_UUID ? ERR_INVALID_MSG : ERR_GENERAL;
  }
  for (const MsgStat& msg : remote_meta.stats()) {
    // A stat that fails the check is skipped alone and counted as dropped, and the rest of the
    // push goes on.
    if (CheckPeerStat(msg, remote_meta.uuids_size()) != ERR_SUCCESS) {
      QN_LOG_WARN("Pushed state of (%s) refused", msg.path().c_str());
      ++dropped_;
      continue;
    }
    auto stat = std::make_unique<FileStat>(msg, index_map_, clock_count_);
    // Only the permission bits are kept, so set-id, sticky and file-type bits of a pushed mode
    // never reach the local tree.
    stat->unix_attr &= 0777;
    stat->SetPlatformAttr();
    remote_stats_.push_back(std::move(stat));
  }
  return ERR_SUCCESS;
}

void SyncPutHandler::HandleRemoteChanges() {
  for (std::unique_ptr<FileStat>& remote : remote_stats_) {
    // Paths that the tree's sync list excludes are neither planned nor counted.
    if (!SyncListNeedSync(local_tree_->id(), remote->path)) continue;
    Selection where("%s = ?", "path");
    where.BindString(remote->path);
    std::unique_ptr<FileStat> local;
    {
      std::unique_ptr<ICursor2> cursor(GetContentResolver()->QueryWithSelection(
          *file_uri_, kFileStatFullProjection, kFileStatFullProjectionCount, &where, nullptr));
      // local stays null when the path has no row, and that null is what PlanReceivedChange
      // receives.
      if (cursor && cursor->MoveToNext()) local = std::make_unique<FileStat>(cursor.get(), true);
    }
    // The local stat is kept only when a change was planned, since the change refers to it;
    // otherwise it is freed at the end of the iteration.
    if (PlanRemoteChange(local.get(), remote.get()) && local) {
      local_stats_.push_back(std::move(local));
    }
  }

  // The handler receives renames_, removals_ and expected_data_, the containers into which the
  // changes held by the detector are flushed.
  PushSyncRenameHandler handler(local_root_, &renames_, &removals_, &expected_data_);
  rename_detector_.Flush(&handler);

  ApplyRenames();
  // Removals run deepest path first and after every other metadata change, so children go before
  // their parents.
  std::sort(removals_.begin(), removals_.end(), PathGreater);
  for (std::unique_ptr<SyncFile>& removal : removals_) meta_changes_.push_back(std::move(removal));
  removals_.clear();
  ApplyMetaChanges(&meta_changes_);
}

bool SyncPutHandler::PlanRemoteChange(FileStat* local, FileStat* remote) {
  int mask = PlanReceivedChange(local, *remote, local_tree_->backup_type());
  // Returning false lets the caller free the local stat.
  if (mask == kNoChange) return false;
  bool remote_normal = remote->status == TableFile::STATUS_NORMAL;
  std::unique_ptr<SyncFile> change = SyncFile::Create(*local_tree_, *remote_tree_, mask);
  if (!change) return false;
  change->SetLocalRoot(local_root_);
  change->SetLocalStat(local);
  change->SetRemoteStat(remote);
  change->SetContentUri(file_uri_.get());
  // A change the detector takes stays with it until Flush and is not sorted here.
  if (rename_detector_.Add(change)) return true;

  const char* name = SyncFileMaskName(mask);
  QN_LOG_INFO("Add SyncTask(path = (%s), sync_mask = %s)", SyncFileLogPath(*change).c_str(),
              name != nullptr ? name : "");
  if (mask & kMaskData) {
    std::string path = change->path();
    // Keyed by path, so a second data change planned for the same path replaces the first.
    expected_data_[path] = std::move(change);
  } else if (!remote_normal) {
    removals_.push_back(std::move(change));
  } else {
    meta_changes_.push_back(std::move(change));
  }
  return true;
}

bool SyncPutHandler::Aborted() const {
  // Both trees are dereferenced, so this is only called after the meta was accepted.
  return IsAborted() || IsTreePairAborted(local_tree_->id(), remote_tree_->id());
}

void SyncPutHandler::ApplyRenames() {
  OperationList list;
  size_t batch_start = 0;
  for (size_t i = 0; i < renames_.size(); ++i) {
    if (Aborted()) {
      // Every rename from the first unapplied batch on counts as dropped, including those already
      // appended to list, which is discarded unapplied.
      dropped_ += static_cast<int>(renames_.size() - batch_start);
      return;
    }
    SyncFileRename* rename = renames_[i].get();
    if (checker_->CheckRenameBeforeApply(rename)) {
      if (rename->AppendOperation(&list, std::string()) != ERR_SUCCESS) failure_ = ERR_GENERAL;
    } else {
      ++dropped_;
      // A refused rename counts as one drop, yet each half without data still has its metadata
      // applied on its own.
      for (std::unique_ptr<SyncFile>* half : {&rename->from(), &rename->to()}) {
        if (*half && !((*half)->mask() & kMaskData) &&
            (*half)->AppendOperation(&list, std::string()) != ERR_SUCCESS) {
          failure_ = ERR_GENERAL;
        }
      }
    }
    // Counting from batch_start, the first batch is applied at i = kSyncBatchChanges + 1 and holds
    // kSyncBatchChanges + 2 renames; the last index always closes one.
    if (i - batch_start > static_cast<size_t>(kSyncBatchChanges) || i + 1 == renames_.size()) {
      ApplySyncBatch(authority_, &list, "Some PullMetaTask fail.", &failure_);
      batch_start = i + 1;
    }
  }
}

void SyncPutHandler::ApplyMetaChanges(std::vector<std::unique_ptr<SyncFile>>* changes) {
  OperationList list;
  size_t batch_start = 0;
  for (size_t i = 0; i < changes->size(); ++i) {
    if (Aborted()) {
      dropped_ += static_cast<int>(changes->size() - batch_start);
      return;
    }
    std::unique_ptr<SyncFile>& change = (*changes)[i];
    // CheckBeforeApply may reset or alter the change, hence the null test after it; a change that
    // still carries data is dropped here rather than applied.
    if (checker_->CheckBeforeApply(&change) && change && !(change->mask() & kMaskData)) {
      if (change->AppendOperation(&list, std::string()) != ERR_SUCCESS) failure_ = ERR_GENERAL;
    } else {
      ++dropped_;
    }
    if (i - batch_start > static_cast<size_t>(kSyncBatchChanges) || i + 1 == changes->size()) {
      ApplySyncBatch(authority_, &list, "Some MetaTask fail.", &failure_);
      batch_start = i + 1;
    }
  }
}

void SyncPutHandler::HandleDataTasks() {
  // Nothing can be applied before the meta has built checker_.
  if (pending_data_.empty() || !checker_) return;
  OperationList list;
  for (size_t i = 0; i < pending_data_.size(); ++i) {
    std::unique_ptr<SyncFile>& change = pending_data_[i];
    if (checker_->CheckBeforeApply(&change) && change) {
      // Only a change that still has the data bit after the check reads its content from tmp_dir_.
      std::string data_dir = (change->mask() & kMaskData) ? tmp_dir_ : std::string();
      if (change->AppendOperation(&list, data_dir) != ERR_SUCCESS) failure_ = ERR_GENERAL;
    } else {
      ++dropped_;
    }
    // Unlike the other two batch loops, this one closes on the operation count of list rather than
    // on the index distance.
    if (list.GetCount() > kSyncBatchChanges || (i + 1 == pending_data_.size())) {
      applied_ += ApplySyncBatch(authority_, &list, "Some DataTask fail.", &failure_);
    }
  }
  pending_data_.clear();
}

}  // namespace qn
