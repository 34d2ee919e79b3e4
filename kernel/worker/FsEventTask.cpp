#include "kernel/worker/FsEventTask.h"

#include <algorithm>

#include "kernel/database/ContentResolver.h"
#include "kernel/database/ContentUris.h"
#include "kernel/database/ICursor2.h"
#include "kernel/database/Selection.h"
#include "kernel/monitor/FsVisitor.h"
#include "kernel/monitor/Monitor.h"
#include "kernel/platform/OsFileStat.h"
#include "kernel/platform/OsFileSystem.h"
#include "kernel/platform/OsFsTraverser.h"
#include "kernel/platform/OsPlatform.h"
#include "kernel/transfer/IndexMonitor.h"
#include "kernel/utils/Abort.h"
#include "kernel/utils/AbortRegistry.h"
#include "kernel/utils/EventNotifier.h"
#include "kernel/utils/InnerRequests.h"
#include "kernel/utils/Log.h"
#include "kernel/utils/StringUtils.h"
#include "kernel/utils/Sync.h"
#include "kernel/utils/TableCodes.h"
#include "kernel/utils/Tree.h"

namespace qn {

namespace {

// Every row strictly below |path| by whole segments: the paths that begin
// with |path| + "/" are those from it up to, not including, |path| + "0"
// ('0' follows '/' in byte order). Compared byte for byte, never with LIKE.
void SelectBelow(const std::string& path, Selection* where) {
  where->BindString(path + "/");
  where->BindString(path + "0");
}

std::unique_ptr<FileStat> ReadRow(const Uri& uri, const std::string& path) {
  Selection where("%s = ?", "path");
  where.BindString(path);
  std::unique_ptr<ICursor2> cursor(GetContentResolver()->QueryWithSelection(
      uri, kFileStatProjection, kFileStatProjectionCount, &where, nullptr));
  if (cursor == nullptr || !cursor->MoveToNext()) return nullptr;
  return std::unique_ptr<FileStat>(new FileStat(cursor.get()));
}

}  // namespace

void MoveEventMatcher::Add(const MsgReportEvent& event) {
  std::map<int64_t, std::string>& side = event.type() == ET_MOVE_FROM ? sources_ : targets_;
  side.emplace(event.file_move_cookie(), event.path());  // a second half is dropped
}

void MoveEventMatcher::MatchPairs() {
  auto source = sources_.begin();
  auto target = targets_.begin();
  const Uri& uri = task_->file_uri();
  while (source != sources_.end() && target != targets_.end()) {
    if (source->first < target->first) {
      ++source;
    } else if (target->first < source->first) {
      ++target;
    } else {
      std::string from;
      std::string to;
      bool inside = task_->RelativePath(source->second, &from) &&
                    task_->RelativePath(target->second, &to);
      bool unreadable = false;
      if (inside && task_->RenameTree(uri, from, to, &unreadable)) {
        source = sources_.erase(source);
        target = targets_.erase(target);
      } else if (unreadable) {
        // Nothing is known of what arrived, so nothing is taken from where
        // it came from: the old rows stay until a scan can read the new
        // place, instead of going as deletions to the other devices.
        source = sources_.erase(source);
        target = targets_.erase(target);
      } else {
        // What the partial rename queued is written now, so that the
        // rescan of both paths below reads the rows as they have become
        // instead of queuing the same changes a second time.
        if (inside) (void)task_->ApplyBatch();  // its failure stays the task's
        ++source;
        ++target;
      }
    }
  }
}

void MoveEventMatcher::HandleUnmatched() {
  const Uri& uri = task_->file_uri();
  for (const auto& source : sources_) {
    std::string path;
    if (!task_->RelativePath(source.second, &path)) continue;
    (void)task_->HandlePath(uri, path);  // its outcome is in the queued rows
    task_->RemoveChildren(uri, path);
  }
  sources_.clear();
  for (const auto& target : targets_) {
    std::string path;
    if (!task_->RelativePath(target.second, &path)) continue;
    (void)task_->HandlePath(uri, path);  // as above
    std::vector<std::unique_ptr<FileStat>> entries;
    // What cannot be read is not recorded yet; nothing is removed here.
    (void)task_->Walk(target.second, &entries);
    for (std::unique_ptr<FileStat>& entry : entries) {
      std::string entry_path = entry->path;
      index_->SetIndexingFile(entry_path);
      (void)task_->HandleFile(uri, entry_path, std::move(entry));  // unread: a later scan
      index_->OnFileIndexed(1);
    }
  }
  targets_.clear();
}

FsEventTask::FsEventTask(const std::string& tree_uuid, int tree_id, int mode,
                         const MsgMonitorReportEventRequest& request)
    : ReadFsTask(tree_uuid, request.tree_root(), tree_id, mode), request_(request) {}

bool FsEventTask::Stopped() const { return IsAborted() || IsTreeAborted(tree_id()); }

bool FsEventTask::RelativePath(const std::string& full_path, std::string* out) const {
  if (full_path == root() || !PathIsAtOrBelow(root(), full_path)) return false;
  std::string relative = root() == "/" ? full_path : full_path.substr(root().size());
  // Every segment a name: an empty, "." or ".." one would make the text
  // lie below the root while the path it names does not.
  size_t start = 1;
  for (;;) {
    size_t end = relative.find('/', start);
    std::string segment = relative.substr(start, end == std::string::npos ? end : end - start);
    if (segment.empty() || segment == "." || segment == "..") return false;
    if (end == std::string::npos) break;
    start = end + 1;
  }
  *out = relative;
  return true;
}

err_t FsEventTask::QueueRemove(std::unique_ptr<FileStat> row) {
  if (row->status == TableFile::STATUS_NORMAL && !removing_.insert(row->id).second) {
    return ERR_SUCCESS;  // queued already in this run
  }
  return RemoveFile(std::move(row));
}

bool FsEventTask::Walk(const std::string& full_path,
                       std::vector<std::unique_ptr<FileStat>>* out) const {
  FsVisitor visitor(root(), tree_id());
  OsFsTraverser traverser(full_path, &visitor);
  traverser.Traverse();  // a walk cut short keeps what it found
  visitor.SortByPath();
  for (std::unique_ptr<FileStat>& stat : visitor.stats()) out->push_back(std::move(stat));
  return visitor.unreadable().empty();
}

err_t FsEventTask::Run() {
  const Uri& uri = file_uri();
  const auto& events = request_.events();

  // 1. Count what the moved-in folders hold.
  int to_index = events.size();
  for (const MsgReportEvent& event : events) {
    if (Stopped()) return ERR_SUCCESS;
    if (event.type() != ET_MOVE_TO) continue;
    std::string path;
    if (!RelativePath(event.path(), &path)) continue;
    std::vector<std::unique_ptr<FileStat>> entries;
    (void)Walk(event.path(), &entries);  // only counted here
    to_index += static_cast<int>(entries.size());
  }
  IndexMonitor index(tree_id(), to_index);
  MoveEventMatcher matcher(this, &index);

  // 2. File the moves.
  for (const MsgReportEvent& event : events) {
    if (Stopped()) return ERR_SUCCESS;
    if (event.type() == ET_MOVE_FROM || event.type() == ET_MOVE_TO) matcher.Add(event);
  }
  // 3, 4. Pair them; rescan what is left.
  matcher.MatchPairs();
  matcher.HandleUnmatched();
  // The rows as the moves left them are what the other events are compared
  // with, so that a path met again there is not changed a second time.
  if (changed()) (void)ApplyBatch();  // its failure stays the task's

  // 5. Everything else, in the order reported.
  for (const MsgReportEvent& event : events) {
    if (Stopped()) return ERR_SUCCESS;
    if (event.type() == ET_MOVE_FROM || event.type() == ET_MOVE_TO) continue;
    std::string path;
    if (!RelativePath(event.path(), &path)) {
      QN_LOG_WARN("Event path(%s) is not below the tree root(%s); ignored",
                     event.path().c_str(), root().c_str());
      continue;
    }
    if (event.type() == ET_DELETE) {
      std::unique_ptr<FileStat> row = ReadRow(uri, path);
      if (row != nullptr && row->type == TableFile::TYPE_DIR) RemoveChildren(uri, path);
    }
    index.SetIndexingFile(path);
    OsFileStat stat;
    int found = OsStat(event.path(), &stat);
    err_t err = ERR_SUCCESS;
    if (found == kOsStatNotFound) {
      err = HandleFile(uri, path, nullptr);
    } else if (found != 0) {
      QN_LOG_ERROR("OsStat(%s) fail : %s", event.path().c_str(), OsGetLastErrString());
      continue;
    } else {
      err = HandleFile(uri, path, std::unique_ptr<FileStat>(new FileStat(stat, root())));
    }
    if (err == ERR_SUCCESS) {
      index.OnFileIndexed(1);
    } else if (err == ERR_CALC_SHA1 && monitor() != nullptr) {
      monitor()->ReportEvent(root(), event);  // looked at again once it can be read
    }
  }

  // 6. The last batch and the history.
  return ApplyBatch();
}

err_t FsEventTask::HandleFile(const Uri& uri, const std::string& path,
                              std::unique_ptr<FileStat> disk) {
  std::unique_ptr<FileStat> row = ReadRow(uri, path);
  if (disk == nullptr) {
    if (row == nullptr) return ERR_SUCCESS;
    return QueueRemove(std::move(row));
  }
  disk->time_stamp = OsTimeInS();
  if (row != nullptr) return UpdateFile(std::move(disk), std::move(row));
  return InsertFile(std::move(disk));
}

err_t FsEventTask::HandlePath(const Uri& uri, const std::string& path) {
  OsFileStat stat;
  int found = OsStat(root() == "/" ? path : root() + path, &stat);
  if (found == kOsStatNotFound) return HandleFile(uri, path, nullptr);
  if (found != 0) return ERR_SUCCESS;
  return HandleFile(uri, path, std::unique_ptr<FileStat>(new FileStat(stat, root())));
}

void FsEventTask::RemoveChildren(const Uri& uri, const std::string& path) {
  Selection where("%s >= ? AND %s < ? AND %s = %d", "path", "path", "status",
                  TableFile::STATUS_NORMAL);
  SelectBelow(path, &where);
  std::unique_ptr<ICursor2> cursor(GetContentResolver()->QueryWithSelection(
      uri, kFileStatProjection, kFileStatProjectionCount, &where, "path"));
  while (cursor != nullptr && cursor->MoveToNext()) {
    (void)QueueRemove(std::unique_ptr<FileStat>(new FileStat(cursor.get())));  // normal rows only
  }
}

bool FsEventTask::RenameTree(const Uri& uri, const std::string& source,
                             const std::string& target, bool* unreadable) {
  std::vector<std::unique_ptr<FileStat>> rows;
  {
    Selection where("%s = ? OR (%s >= ? AND %s < ?)", "path", "path", "path");
    where.BindString(source);
    SelectBelow(source, &where);
    std::unique_ptr<ICursor2> cursor(GetContentResolver()->QueryWithSelection(
        uri, kFileStatProjection, kFileStatProjectionCount, &where, "path"));
    while (cursor != nullptr && cursor->MoveToNext()) {
      rows.emplace_back(new FileStat(cursor.get()));
    }
  }

  std::string full_target = root() == "/" ? target : root() + target;
  OsFileStat stat;
  if (OsStat(full_target, &stat) != 0) {
    QN_LOG_ERROR("OsStat(%s) fail : %s", full_target.c_str(), OsGetLastErrString());
    return false;
  }
  std::vector<std::unique_ptr<FileStat>> disk;
  disk.emplace_back(new FileStat(stat, root()));
  if (!Walk(full_target, &disk)) {
    QN_LOG_WARN("Move of %s to %s left for a later scan: the new place cannot be read whole",
                source.c_str(), target.c_str());
    *unreadable = true;
    return false;
  }
  std::stable_sort(disk.begin(), disk.end(),
                   [](const std::unique_ptr<FileStat>& a, const std::unique_ptr<FileStat>& b) {
                     return a->path < b->path;
                   });

  bool all_matched = true;
  size_t next = 0;
  for (std::unique_ptr<FileStat>& row : rows) {
    if (next >= disk.size()) return false;
    std::unique_ptr<FileStat>& entry = disk[next++];
    bool same = row->path.compare(source.size(), std::string::npos, entry->path, target.size(),
                                  std::string::npos) == 0;
    if (!same || row->status != TableFile::STATUS_NORMAL) {
      all_matched = false;
      continue;
    }
    entry->sha1 = row->sha1;  // the content moved with the name
    std::string entry_path = entry->path;
    // A file that cannot be read now waits for a later scan, here and below.
    (void)HandleFile(uri, entry_path, std::move(entry));
    std::string old_full = root() == "/" ? row->path : root() + row->path;
    OsFileStat old;
    int found = OsStat(old_full, &old);
    if (found == kOsStatNotFound) {
      (void)HandleFile(uri, row->path, nullptr);
    } else if (found == 0) {
      (void)HandleFile(uri, row->path, std::unique_ptr<FileStat>(new FileStat(old, root())));
    }
  }
  return !rows.empty() && all_matched;
}

err_t MonitorReportEventHanlder::HandleMessage(const ZmqSocket& socket, const MsgHead& /*head*/,
                                               void* /*context*/) {
  const std::string& root = request_.tree_root();
  std::unique_ptr<Tree> tree(Tree::GetByRoot(root));
  if (tree == nullptr) {
    QN_LOG_ERROR("Noent Tree(%s", root.c_str());
    return ERR_TREE_NOENT;
  }
  int mode = ReadFsTask::GetType(*tree);
  if (mode == kScanModeNoSync) {
    QN_LOG_ERROR("ReadFsTask::GetType() fail");
    return ERR_GENERAL;
  }
  FsEventTask task(tree->uuid(), tree->id(), mode, request_);
  task.set_history_backup_type(tree->backup_type());
  std::unique_ptr<Sync> sync(Sync::GetById(tree->sync_id()));
  int sync_type = SyncTypeToApiType(sync != nullptr ? sync->type() : 0);

  QN_LOG_INFO("Start FsEventTask(%s)", root.c_str());
  GetEventNotifier()->NotifyRefreshStart(tree->sync_id(), sync_type);
  err_t err = task.Run();
  GetEventNotifier()->NotifyRefreshFinish(tree->sync_id(), sync_type);
  if (err != ERR_SUCCESS) return err;
  QN_LOG_INFO("End FsEventTask(%s)", root.c_str());
  MonitorReportEventResponse response;
  return Request::SendTo(response, socket);
}

}  // namespace qn
