/*
 * Runs one sync pass between a local tree and a remote tree. Add plans each file pair and sorts
 * the changes into pull lists and push candidates, while rename detectors may hold changes back
 * for pairing. FilterPushMeta asks the peer which push candidates it wants. Run then applies pulls
 * under the tree lock and pushes afterwards. Pulls apply metadata, removals and renames in batched
 * operation lists, then fetch data into a temp folder under the tree root for SyncGetHandler.
 * Pushes send one serialized meta file followed by file contents through a put task, and a peer
 * timeout or refusal stops further requests.
 */
#include "kernel/utils/ReservedNames.h"
#include "kernel/worker/SyncFileTask.h"

#include <string.h>

#include <algorithm>

#include "kernel/database/ContentResolver.h"
#include "kernel/database/ContentUris.h"
#include "kernel/database/OperationList.h"
#include "kernel/database/Uri.h"
#include "kernel/libevent/IGetTask.h"
#include "kernel/libevent/IPutTask.h"
#include "kernel/libevent/TransferServer2.h"
#include "kernel/libevent/TransferSocket.h"
#include "kernel/platform/OsFile.h"
#include "kernel/platform/OsFileStat.h"
#include "kernel/platform/OsFileSystem.h"
#include "kernel/platform/OsPlatform.h"
#include "kernel/transfer/TaskMonitor.h"
#include "kernel/utils/Abort.h"
#include "kernel/utils/AbortRegistry.h"
#include "kernel/utils/Config.h"
#include "kernel/utils/Device.h"
#include "kernel/utils/EventNotifier.h"
#include "kernel/utils/FileStat.h"
#include "kernel/utils/Log.h"
#include "kernel/utils/StringUtils.h"
#include "kernel/utils/Sync.h"
#include "kernel/utils/TableCodes.h"
#include "kernel/utils/Tree.h"
#include "kernel/utils/TreePairLock.h"
#include "kernel/utils/ZmqContext.h"
#include "kernel/utils/ZmqSocket.h"
#include "kernel/worker/FilterPushSyncMetaMessages.h"
#include "kernel/worker/PullRenameHandler.h"
#include "kernel/worker/PushRenameHandler.h"
#include "kernel/worker/SyncBatch.h"
#include "kernel/worker/SyncFile.h"
#include "kernel/worker/SyncFileChecker.h"
#include "kernel/worker/SyncFileRename.h"
#include "kernel/worker/SyncGetHandler.h"
#include "kernel/worker/SyncMask.h"
#include "kernel/worker/SyncPlan.h"

namespace qn {

namespace {

constexpr char kPullMode[] = "SYNC_FILE_TASK_MODE_PULL";
constexpr int kFilterTimeoutMs = 5000;
// The kernel's own temporary area in its data directory, and the prefix of
// one push's folder there.
constexpr char kKernelTempDir[] = "Temp";
constexpr char kPushTempPrefix[] = "push";

// Orders paths in descending byte order, so "/a/b" comes before "/a" and a folder's contents sort
// ahead of the folder.
bool PathGreater(const std::unique_ptr<SyncFile>& a, const std::unique_ptr<SyncFile>& b) {
  return strcmp(a->path().c_str(), b->path().c_str()) > 0;
}

// Only changes with a source stat add to the total. For pulls the source is the remote row, and
// for pushes it is the local row, because Add swaps the stats.
int64_t SumSourceLengths(const std::vector<std::unique_ptr<SyncFile>>& changes) {
  int64_t sum = 0;
  for (const std::unique_ptr<SyncFile>& change : changes) {
    if (change->remote_stat() != nullptr) sum += change->remote_stat()->length;
  }
  return sum;
}

// The stat a push carries for |change|: its source, the local row.
void AddPushStat(const SyncFile& change, int uuid_count, MsgRemoteMeta* meta) {
  change.remote_stat()->ToMsgStat(meta->add_stats(), uuid_count);
}

// Writes |data| to a new file at |path|; false after logging.
bool WriteWholeFile(const std::string& path, const std::string& data) {
  // Opened with "wb", so an existing file is truncated; a short write counts as failure.
  OsFile file;
  if (file.Open(path, "wb") != 0) return false;
  return file.Write(data.data(), data.size()) == data.size();
}

}  // namespace

err_t RoutePushMetaFilter::Filter(const MsgFilterPushSyncMetaRequest& request,
                                  MsgFilterPushSyncMetaResponse* response) {
  // Without a global ZMQ context nothing can be sent. This is logged as a receive failure and
  // reported as ERR_GENERAL.
  ZmqContext* context = GetGlobalContext();
  if (context == nullptr) {
    QN_LOG_ERROR("Recv response from (%s) fail : %s", route_uri_.c_str(), ErrorText(ERR_ZMQ));
    return ERR_GENERAL;
  }
  ZmqSocket socket(*context, ZMQ_REQ, 0);
  FilterPushSyncMetaRequest message;
  message.body = request;
  FilterPushSyncMetaResponse answer;
  err_t err = socket.Connect(route_uri_.c_str());
  if (err == ERR_SUCCESS) err = Request::SendTo(message, socket);
  if (err == ERR_SUCCESS) {
    // The REQ socket waits at most kFilterTimeoutMs (5000 ms) for the peer's answer.
    err = Response::RecvFromWithTimeout(answer, socket, kFilterTimeoutMs, nullptr);
  }
  // Permission denial is passed back unlogged so the caller can drop the push quietly. A timeout
  // keeps its own code so the caller can mark the peer silent. Every other error becomes
  // ERR_GENERAL.
  if (err == ERR_PERMISSION_DENY) return err;
  if (err == ERR_TIMEOUT) {
    QN_LOG_ERROR("Recv response from (%s) timeout", route_uri_.c_str());
    return ERR_TIMEOUT;
  }
  if (err != ERR_SUCCESS) {
    QN_LOG_ERROR("Recv response from (%s) fail : %s", route_uri_.c_str(), ErrorText(err));
    return ERR_GENERAL;
  }
  *response = answer.body;
  return ERR_SUCCESS;
}

SyncFileTask::SyncFileTask(const Tree* local_tree, const Tree* remote_tree, const Sync* sync)
    : local_tree_(local_tree), remote_tree_(remote_tree), sync_(sync) {
  authority_ = GenTreeProviderAuthority(local_tree->uuid());
  file_uri_ = std::make_unique<Uri>(GenTreeProviderFileUri(local_tree->uuid()));
  // The checker gets its own Tree and Sync objects, loaded again by id and owned by it, rather
  // than the pointers this task was given.
  checker_ = std::make_unique<SyncFileChecker>(
      std::unique_ptr<Tree>(Tree::GetById(local_tree->id())),
      std::unique_ptr<Tree>(Tree::GetById(remote_tree->id())),
      std::unique_ptr<Sync>(Sync::GetById(sync->id())));
}

SyncFileTask::~SyncFileTask() = default;

void SyncFileTask::SetRemoteHost(const std::string& address) {
  // Without a known remote device there are no ports, so both URIs stay as they were.
  if (remote_device_ == nullptr) return;
  route_uri_ = StringPrintf("tcp://%s:%d", address.c_str(), remote_device_->route_port);
  data_uri_ = StringPrintf("tcp://%s:%d", address.c_str(), remote_device_->data_port);
}

int64_t SyncFileTask::push_byte_count() const { return SumSourceLengths(push_data_); }
int64_t SyncFileTask::pull_byte_count() const { return SumSourceLengths(pull_data_); }

bool SyncFileTask::Add(FileStat* local, FileStat* remote) {
  // Consistency is counted before the direction check, so a pair that needs no change still adds
  // to consistent_files_ and consistent_bytes_.
  SyncPairPlan plan = PlanSyncPair(local, remote, sync_->permission(),
                                   local_tree_->backup_type(), remote_tree_->backup_type());
  if (plan.consistent) {
    ++consistent_files_;
    consistent_bytes_ += plan.consistent_bytes;
  }
  if (plan.direction == kSyncNothing) return false;
  std::unique_ptr<SyncFile> change = SyncFile::Create(*local_tree_, *remote_tree_, plan.mask);
  if (!change) return false;
  bool pull = plan.direction == kSyncPull;
  // For a pull, the local row is the target and the remote row the source. For a push they are
  // swapped, so a change's remote stat always holds the side that is copied from.
  change->SetLocalStat(pull ? local : remote);
  change->SetRemoteStat(pull ? remote : local);
  change->SetLocalRoot(local_tree_->root());
  change->SetContentUri(file_uri_.get());
  // Push changes wait in push_candidates_ until FilterPushMeta learns which ones the peer wants.
  if (!pull) {
    push_candidates_.push_back(std::move(change));
    return true;
  }
  // A change the rename detector keeps is held for pairing and is filed when HandlePullRename
  // flushes the detector.
  if (pull_detector_.Add(change)) return true;
  const char* name = SyncFileMaskName(change->mask());
  QN_LOG_INFO("Add SyncTask(path = (%s), sync_mask = %s, sync_mode = %s",
              SyncFileLogPath(*change).c_str(), name != nullptr ? name : "", kPullMode);
  // Changes carrying data are fetched. The rest split by the source row's status: a normal row
  // means a metadata update, and any other status means a removal.
  if (change->mask() & kMaskData) {
    pull_data_.push_back(std::move(change));
  } else if (change->remote_stat()->status == TableFile::STATUS_NORMAL) {
    pull_meta_.push_back(std::move(change));
  } else {
    pull_removals_.push_back(std::move(change));
  }
  return true;
}

void SyncFileTask::HandlePullRename() {
  PullRenameHandler handler(local_tree_->root(), &pull_renames_, &pull_removals_, &pull_data_);
  pull_detector_.Flush(&handler);
}

void SyncFileTask::HandlePushRename() {
  PushRenameHandler handler(&push_meta_, &push_data_);
  push_detector_.Flush(&handler);
}

void SyncFileTask::FilePushChange(std::unique_ptr<SyncFile> change) {
  // A change the push detector keeps stays there until HandlePushRename flushes it.
  if (push_detector_.Add(change)) return;
  if (change->mask() & kMaskData) {
    push_data_.push_back(std::move(change));
  } else {
    push_meta_.push_back(std::move(change));
  }
}

void SyncFileTask::FilterPushMeta() {
  std::vector<std::unique_ptr<SyncFile>> candidates;
  // The candidates are taken over, so push_candidates_ ends up empty whatever happens below.
  // Candidates that are not filed are destroyed on return.
  candidates.swap(push_candidates_);
  // With no remote device there is no peer to ask, so every candidate is filed as it is.
  if (remote_device_ == nullptr) {
    for (std::unique_ptr<SyncFile>& change : candidates) FilePushChange(std::move(change));
    return;
  }
  if (candidates.empty()) return;
  // Without a uuid list, the stats are encoded for a single uuid, matching the one uuid HandlePush
  // sends in that case.
  int uuid_count = uuids_ != nullptr ? static_cast<int>(uuids_->size()) : 1;
  MsgFilterPushSyncMetaRequest request;
  // The request's local tree is this task's remote tree, named from the peer's side.
  request.set_local_tree_uuid(remote_tree_->uuid());
  for (const std::unique_ptr<SyncFile>& change : candidates) {
    change->remote_stat()->ToMsgStat(request.add_stats(), uuid_count);
  }
  MsgFilterPushSyncMetaResponse response;
  RoutePushMetaFilter route_filter(route_uri_);
  // An injected filter, when set, replaces the route request.
  IPushMetaFilter* filter = push_filter_ != nullptr ? push_filter_ : &route_filter;
  err_t err = filter->Filter(request, &response);
  // A refusal ends the step without recording an error, and all candidates are dropped.
  if (err == ERR_PERMISSION_DENY) return;
  if (err == ERR_TIMEOUT) {
    // A timeout marks the peer silent, so StopAsking blocks later requests in this pass. It is
    // recorded as ERR_GENERAL.
    peer_silent_ = true;
    err = ERR_GENERAL;
  }
  if (err != ERR_SUCCESS) {
    result_ = err;
    QN_LOG_ERROR("FilterPushMeta fail : %s", ErrorText(err));
    return;
  }
  // The response must list the kept stats in request order: a candidate is filed only when its
  // path matches the next unmatched response stat. With candidates /a, /b, /c and a response of
  // /a, /c, the candidate /b is dropped while /a and /c are filed.
  int next = 0;
  for (std::unique_ptr<SyncFile>& change : candidates) {
    if (next < response.stats_size() && response.stats(next).path() == change->path()) {
      ++next;
      FilePushChange(std::move(change));
    }
  }
}

bool SyncFileTask::Aborted() const {
  return IsAborted() || IsTreePairAborted(local_tree_->id(), remote_tree_->id());
}

err_t SyncFileTask::Run() {
  int local_id = local_tree_->id();
  // Pulls need the lock on the local tree. When it cannot be taken, pulls are skipped for this
  // pass and pulls_skipped_ records whether any had been planned.
  if (TryLock(local_id, local_id)) {
    HandlePullMeta();
    HandlePull();
    Unlock(local_id, local_id);
  } else {
    pulls_skipped_ = HasPlannedPulls();
  }
  // Pushing still runs after skipped pulls, unless the peer has gone silent or refused a transfer.
  if (!StopAsking()) HandlePush();
  return result_;
}

bool SyncFileTask::HasPlannedPulls() const {
  return !pull_meta_.empty() || !pull_removals_.empty() || !pull_data_.empty() ||
         !pull_renames_.empty();
}

bool SyncFileTask::StopAsking() const {
  // A peer that stopped answering is asked nothing more, and neither is one
  // whose side of the pair is busy (it would refuse the next transfer too):
  // the pass ends and lets go of the pair, so that the peer's own pass of it
  // gets through.
  return peer_silent_ || peer_refused_;
}

void SyncFileTask::NoteTransferEnd(err_t result, bool refused) {
  // Both flags only ever turn on; nothing in this task clears them.
  if (refused) peer_refused_ = true;
  if (result == ERR_TIMEOUT) peer_silent_ = true;
}

void SyncFileTask::HandlePullMeta() {
  // Removals are sorted deepest first, so a folder's entries are removed before the folder, and
  // they are queued after the metadata updates.
  std::sort(pull_removals_.begin(), pull_removals_.end(), PathGreater);
  for (std::unique_ptr<SyncFile>& removal : pull_removals_) pull_meta_.push_back(std::move(removal));
  pull_removals_.clear();

  OperationList list;
  size_t batch_start = 0;
  for (size_t i = 0; i < pull_meta_.size(); ++i) {
    if (Aborted()) return;
    std::unique_ptr<SyncFile>& change = pull_meta_[i];
    // The checker may replace or empty the change. A change that now needs data moves to
    // pull_data_ for HandlePull.
    if (checker_->CheckBeforeApply(&change) && change) {
      if (change->mask() & kMaskData) {
        pull_data_.push_back(std::move(change));
      } else if (change->AppendOperation(&list, std::string()) != ERR_SUCCESS) {
        result_ = ERR_GENERAL;
      }
    }
    // A batch is applied once the index is more than kSyncBatchChanges past the batch start, and
    // always at the last change.
    if (i - batch_start > static_cast<size_t>(kSyncBatchChanges) || i + 1 == pull_meta_.size()) {
      ApplySyncBatch(authority_, &list, "Some PullMetaTask fail.", &result_);
      batch_start = i + 1;
    }
  }

  batch_start = 0;
  for (size_t i = 0; i < pull_renames_.size(); ++i) {
    if (Aborted()) return;
    SyncFileRename* rename = pull_renames_[i].get();
    // When the checker rejects the pair, each remaining half is handled alone: data halves join
    // pull_data_, and the others queue their own operations.
    if (checker_->CheckRenameBeforeApply(rename)) {
      if (rename->AppendOperation(&list, std::string()) != ERR_SUCCESS) result_ = ERR_GENERAL;
    } else {
      for (std::unique_ptr<SyncFile>* half : {&rename->from(), &rename->to()}) {
        if (!*half) continue;
        if ((*half)->mask() & kMaskData) {
          pull_data_.push_back(std::move(*half));
        } else if ((*half)->AppendOperation(&list, std::string()) != ERR_SUCCESS) {
          result_ = ERR_GENERAL;
        }
      }
    }
    if (i - batch_start > static_cast<size_t>(kSyncBatchChanges) ||
        i + 1 == pull_renames_.size()) {
      ApplySyncBatch(authority_, &list, "Some PullMetaTask fail.", &result_);
      batch_start = i + 1;
    }
  }
}

void SyncFileTask::HandlePull() {
  std::vector<std::unique_ptr<SyncFile>> fetch;
  std::vector<std::unique_ptr<SyncFile>> local;
  for (std::unique_ptr<SyncFile>& change : pull_data_) {
    std::string path = change->path();
    // The path is copied first because the checker may reset the change.
    if (!checker_->CheckBeforeApply(&change) || !change) {
      QN_LOG_INFO("file(%s) is not consistent", path.c_str());
      continue;
    }
    // Changes that still need data are fetched from the peer; the others are applied locally with
    // no transfer.
    if (change->mask() & kMaskData) {
      fetch.push_back(std::move(change));
    } else {
      local.push_back(std::move(change));
    }
  }

  OperationList list;
  for (size_t i = 0; i < local.size(); ++i) {
    if (Aborted()) break;
    if (local[i]->AppendOperation(&list, std::string()) != ERR_SUCCESS) result_ = ERR_GENERAL;
    // Here the batch is flushed by operation count rather than by index.
    if (list.GetCount() > kSyncBatchChanges || i + 1 == local.size()) {
      ApplySyncBatch(authority_, &list, "Some PullMetaTask fail when local handle", &result_);
    }
  }
  list.Clear();
  // No transfer starts when nothing needs data or when the peer must not be asked again.
  if (fetch.empty() || StopAsking()) return;

  const std::string& root = local_tree_->root();
  const std::string& remote_root = remote_tree_->root();
  TaskMonitor monitor(local_tree_->id(), remote_tree_->id(), kTransferDirectionDownload,
                      static_cast<int>(fetch.size()), SumSourceLengths(fetch));
  for (const std::unique_ptr<SyncFile>& change : fetch) {
    const std::string& path = change->path();
    monitor.AppendFile(JoinTreePath(root, path), JoinTreePath(remote_root, path), path,
                       change->remote_stat()->length);
  }

  // A folder of its own for this pull: a folder the user keeps under the
  // same prefix is never emptied or removed.
  std::string tmp_dir;
  // OsGetTempPath supplies a new folder under the tree root with kTmpNamePrefix. If it fails, the
  // pull stops with ERR_OS_IO before anything is fetched.
  if (!OsGetTempPath(root, kTmpNamePrefix, &tmp_dir)) {
    QN_LOG_ERROR("Create tmp dir(%s) fail : %s", JoinTreePath(root, "/.qntm").c_str(),
                 OsGetLastErrString());
    result_ = ERR_OS_IO;
    return;
  }
  // If the folder cannot be hidden, it is removed again and the pull stops.
  if (OsAddHiddenAttr(tmp_dir) != 0) {
    QN_LOG_ERROR("OsAddHiddenAttr(%s) fail : %s", tmp_dir.c_str(), OsGetLastErrString());
    result_ = ERR_OS_IO;
    if (OsDeleteDirectories(tmp_dir, true) != 0) QN_LOG_WARN("Remove (%s) fail", tmp_dir.c_str());
    return;
  }

  // An injected transfer server, when set, takes the place of the global one.
  ITransferServer* server = server_ != nullptr ? server_ : GetTransferServer();
  std::unique_ptr<IGetTask> task(
      server->CreateGetTask(&monitor, local_tree_->id(), "tar", remote_tree_->uuid(), data_uri_));
  SyncGetHandler handler(checker_.get(), tmp_dir, authority_);
  if (task) {
    task->SetHandler(&handler);
    for (std::unique_ptr<SyncFile>& change : fetch) {
      if (Aborted()) break;
      // A file the task would not accept is left out of the handler, so it is never applied, and
      // the pass is marked failed.
      if (task->AppendFile(change->path(), change->remote_stat()->length) != ERR_SUCCESS) {
        result_ = ERR_GENERAL;
        continue;
      }
      // Ownership moves to the handler, which applies the fetched files.
      handler.AddSyncFile(std::move(change));
    }
    err_t err = task->Execute(tmp_dir);
    // Records refusals and timeouts, so StopAsking keeps the push half from asking the peer.
    NoteTransferEnd(err, task->IsRefused());
    if (err != ERR_SUCCESS) {
      QN_LOG_INFO("Execute task fail : %s", ErrorText(err));
      result_ = ERR_GENERAL;
    }
  } else {
    result_ = ERR_GENERAL;
  }
  // Runs whether or not the transfer succeeded; a handler failure overrides result_.
  handler.HandleDataTasks();
  if (handler.failure() != ERR_SUCCESS) {
    QN_LOG_ERROR("Some Pull task handle fail");
    result_ = handler.failure();
  }
  GetEventNotifier()->NotifyFilesUpdated(handler.applied());
  // The task is released before its temp folder is deleted.
  task.reset();
  if (OsDeleteDirectories(tmp_dir, true) != 0) QN_LOG_WARN("Remove (%s) fail", tmp_dir.c_str());
}

void SyncFileTask::HandlePush() {
  const std::string& root = local_tree_->root();
  int uuid_count = uuids_ != nullptr ? static_cast<int>(uuids_->size()) : 1;
  MsgPushSyncMeta meta;
  // The uuids are crossed because the peer reads this meta, and its local tree is this task's
  // remote tree.
  meta.set_local_tree_uuid(remote_tree_->uuid());
  meta.set_remote_tree_uuid(local_tree_->uuid());
  MsgRemoteMeta* remote_meta = meta.mutable_remote_meta();
  if (uuids_ != nullptr) {
    for (const std::string& uuid : *uuids_) remote_meta->add_uuids(uuid);
  } else {
    remote_meta->add_uuids(local_tree_->uuid());
  }
  // Metadata-only changes go first in the meta, followed by the data changes that are sent.
  for (const std::unique_ptr<SyncFile>& change : push_meta_) {
    if (Aborted()) return;
    AddPushStat(*change, uuid_count, remote_meta);
  }

  std::vector<const SyncFile*> send;
  int64_t send_bytes = 0;
  for (const std::unique_ptr<SyncFile>& change : push_data_) {
    const FileStat* source = change->remote_stat();
    // A file whose disk state no longer matches its recorded source stat is skipped: it is neither
    // listed in the meta nor sent.
    if (!IsFileConsistent(JoinTreePath(root, source->path), source)) {
      QN_LOG_INFO("file(%s) is not consistent", source->path.c_str());
      continue;
    }
    send.push_back(change.get());
    send_bytes += source->length;
  }
  for (const SyncFile* change : send) {
    if (Aborted()) return;
    AddPushStat(*change, uuid_count, remote_meta);
  }
  // With no stats at all there is nothing for the peer to do, so no transfer is made.
  if (remote_meta->stats_size() == 0) return;

  const std::string& remote_root = remote_tree_->root();
  TaskMonitor monitor(local_tree_->id(), remote_tree_->id(), kTransferDirectionUpload,
                      static_cast<int>(send.size()), send_bytes);
  for (const SyncFile* change : send) {
    const FileStat* source = change->remote_stat();
    monitor.AppendFile(JoinTreePath(root, source->path), JoinTreePath(remote_root, source->path),
                       source->path, source->length);
  }
  ITransferServer* server = server_ != nullptr ? server_ : GetTransferServer();
  std::unique_ptr<IPutTask> task(
      server->CreatePutTask(&monitor, local_tree_->id(), "tar", remote_tree_->uuid(), data_uri_));
  if (!task) {
    result_ = ERR_GENERAL;
    return;
  }

  // The meta file lives in a private folder of the kernel's data directory
  // while the push runs.
  std::string temp_area = JoinTreePath(Config::home_dir(), std::string("/") + kKernelTempDir);
  // The meta file goes into a new folder under home_dir/Temp, made with kPushTempPrefix, outside
  // the synced tree.
  std::string meta_dir;
  if (OsCreateDirectory(temp_area, false) != 0 ||
      !OsGetTempPath(temp_area, kPushTempPrefix, &meta_dir)) {
    QN_LOG_ERROR("Create Meta file fail");
    result_ = ERR_GENERAL;
    return;
  }
  std::string meta_path = JoinTreePath(meta_dir, kPushMetaPath);
  OsFileStat meta_stat;
  // The meta is written, stat'ed for its length, and appended first under kPushMetaPath with an
  // empty alias, ahead of every data file.
  if (!WriteWholeFile(meta_path, meta.SerializeAsString())) {
    QN_LOG_ERROR("Create Meta file fail");
    result_ = ERR_GENERAL;
  } else if (OsStat(meta_path, &meta_stat) != 0) {
    QN_LOG_ERROR("OsStat Meta file fail");
    result_ = ERR_GENERAL;
  } else if (task->AppendFile(meta_path, kPushMetaPath, std::string(),
                              meta_stat.length) != ERR_SUCCESS) {
    QN_LOG_ERROR("Apend Meta file fail");
    result_ = ERR_GENERAL;
  } else {
    for (const SyncFile* change : send) {
      const FileStat* source = change->remote_stat();
      std::string full = JoinTreePath(root, source->path);
      // A file that fails to append is logged, the rest are still appended, and the pass is marked
      // failed.
      err_t err = task->AppendFile(full, source->path, source->alias, source->length);
      if (err != ERR_SUCCESS) {
        QN_LOG_WARN("ApeendFile(%s) to PutTask fail : %s", full.c_str(), ErrorText(err));
        result_ = ERR_GENERAL;
      }
    }
    err_t err = task->Execute();
    NoteTransferEnd(err, task->IsRefused());
    if (err != ERR_SUCCESS) {
      QN_LOG_ERROR("PutTask execute fail : %s", ErrorText(err));
      result_ = ERR_GENERAL;
    }
  }
  task.reset();
  // The meta folder and its file are removed whatever the outcome, after the task is released.
  if (OsDeleteDirectories(meta_dir, true) != 0) QN_LOG_WARN("Remove (%s) fail", meta_dir.c_str());
}

}  // namespace qn
