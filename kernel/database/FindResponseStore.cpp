/*
 * Writes a peer's find answer into the local copy of its tree. StoreFindResponse checks the tree
 * uuid and maps the answer's clock uuids, then turns each accepted entry into one queued row
 * change through AppendRemoteFileStatOperation and applies the queue in batches. Every queued
 * change carries a condition and a post-process that share one WriteGuard. The post-process reads
 * the row back after its change; the first mismatch sets the guard, every later condition then
 * refuses its change, and the call returns ERR_CONTENT after that batch. StampLastFind only
 * records the time of the find on the Tree row.
 */
#include "kernel/database/FindResponseStore.h"

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "kernel/database/ContentResolver.h"
#include "kernel/database/ContentUris.h"
#include "kernel/database/ContentValues.h"
#include "kernel/database/ICursor2.h"
#include "kernel/database/OperationList.h"
#include "kernel/database/Selection.h"
#include "kernel/database/TreeVClockOrder.h"
#include "kernel/platform/OsPlatform.h"
#include "kernel/utils/FileStat.h"
#include "kernel/utils/Log.h"
#include "kernel/utils/PeerInput.h"
#include "kernel/utils/TableCodes.h"

namespace qn {

namespace {

// Shared by the operations of one StoreFindResponse: set once an entry was
// not written, after which no later entry is.
struct WriteGuard {
  // Set by the first post-process whose read-back misses its usn, and it stays set for the rest of
  // the call.
  bool stopped = false;
  // The usn of that entry, kept only for the log; -1 until then.
  int64_t first_unwritten_usn = -1;
};

class SkipAfterUnwrittenCondition : public OperationCondition {
 public:
  explicit SkipAfterUnwrittenCondition(WriteGuard* guard) : guard_(guard) {}
  // False for every operation reached after the guard is set, later operations of the same batch
  // included.
  bool Evaluate(ContentOperation* /*operation*/) override { return !guard_->stopped; }

 private:
  WriteGuard* guard_;
};

// Runs inside the batch right after the row change: the row must now hold
// the entry's usn.
class CheckWrittenPostProcess : public OperationPostProcess {
 public:
  CheckWrittenPostProcess(WriteGuard* guard, const Uri& file_uri, const std::string& path,
                          int64_t usn)
      : guard_(guard), file_uri_(file_uri), path_(path), usn_(usn) {}
  void PostProcess() override {
    Selection where("%s = ?", "path");
    where.BindString(path_);
    // When no row has the path, the default -1 comes back.
    int64_t stored = GetContentResolver()->QueryInt64WithSelection(file_uri_, "usn", -1, &where);
    // Example: an update queued while the row held usn 7 matches nothing if another write moved
    // the row to 9. The row still reads 9, not the entry's 12, so the guard is set.
    if (stored == usn_) return;
    guard_->stopped = true;
    guard_->first_unwritten_usn = usn_;
  }

 private:
  WriteGuard* guard_;
  Uri file_uri_;
  std::string path_;
  int64_t usn_;
};

}  // namespace

void AppendRemoteFileStatOperation(const Uri& file_uri, const FileStat& stat,
                                   OperationList* list) {
  const char* projection[] = {"id", "usn"};
  Selection where("%s = ?", "path");
  where.BindString(stat.path);
  bool found = false;
  int id = -1;
  int64_t usn = -1;
  {
    // The cursor is deleted as soon as the id and usn are read, before any operation is queued.
    std::unique_ptr<ICursor2> cursor(
        GetContentResolver()->QueryWithSelection(file_uri, projection, 2, &where, nullptr));
    if (cursor->MoveToNext()) {
      found = true;
      id = cursor->GetInt(0);
      usn = cursor->GetInt64(1);
    }
  }
  ContentValues* values;
  // The WHERE pins both the id and the usn read now, so a row rewritten between this read and the
  // batch is left alone, and the post-process notices.
  if (found) {
    values = list->NewUpdate(file_uri, "%s = %d AND %s = %lld", "id", id, "usn",
                             static_cast<long long>(usn))
                 ->GetContentValues();
  } else {
    // With kConflictIgnore, a row for this path inserted meanwhile turns the insert into a no-op
    // rather than a failed batch; the read-back then sees that row's usn.
    values = list->NewInsert(file_uri, kConflictIgnore)->GetContentValues();
    values->PutString("path", stat.path, true);
  }
  // The stat's columns go in for both branches. Path is added only for the insert, because the
  // update finds its row by id.
  stat.ToContentValues(values);
}

err_t StoreFindResponse(int sync_id, const char* remote_tree_uuid, const MsgRemoteMeta& meta) {
  // A null uuid becomes an empty string and fails the uuid check.
  std::string remote = remote_tree_uuid != nullptr ? remote_tree_uuid : "";
  if (!IsValidUuid(remote)) {
    QN_LOG_ERROR("Invalid remote tree uuid");
    return ERR_INVALID_UUID;
  }
  std::vector<int32_t> map;
  int count = 0;
  // Fills |map| and |count|, which every FileStat below uses for its clock; on failure nothing is
  // stored.
  err_t err = MapPeerVClockUuids(sync_id, remote, meta, &map, &count);
  if (err != ERR_SUCCESS) return err;

  Uri file_uri = GenTreeProviderFileUri(remote);
  std::string authority = GenTreeProviderAuthority(remote);
  WriteGuard guard;
  OperationList list;
  int skipped = 0;
  for (int i = 0; i < meta.stats_size(); ++i) {
    const MsgStat& msg = meta.stats(i);
    // An entry with a bad path, or a clock with more counters than the answer
    // names trees, is refused: cutting its clock short would misplace it.
    if (CheckPeerStat(msg, meta.uuids_size()) == ERR_SUCCESS) {
      FileStat stat(msg, map, count);
      // Keeps only the nine permission bits: 0100644 becomes 0644.
      stat.unix_attr &= 0777;
      AppendRemoteFileStatOperation(file_uri, stat, &list);
      // AppendRemoteFileStatOperation queues exactly one operation, so the last one belongs to
      // this entry.
      ContentOperation* op = list.GetOperation(list.GetCount() - 1);
      op->SetCondition(std::make_unique<SkipAfterUnwrittenCondition>(&guard));
      op->SetPostProcess(
          std::make_unique<CheckWrittenPostProcess>(&guard, file_uri, stat.path, stat.usn));
    } else {
      ++skipped;
    }
    bool last = i == meta.stats_size() - 1;
    // Flushes once the queue passes the batch size, or at the last entry. Example: 12000 accepted
    // entries apply as 5001, 5001 and 1998 operations; an empty answer applies nothing and
    // succeeds.
    if (list.GetCount() > kFindResponseBatchSize || (last && list.GetCount() > 0)) {
      int applied = GetContentResolver()->ApplyBatch(authority, list);
      // Cleared before the checks, so applied operations never stay queued; the guard carries over
      // to the next batch.
      list.Clear();
      // Earlier batches stay committed. A failed transaction writes nothing of this batch, while a
      // set guard keeps only this batch's entries before the unwritten one.
      if (applied < 0 || guard.stopped) {
        QN_LOG_ERROR("Insert some rmeote file stat fail.");
        if (guard.stopped) {
          QN_LOG_ERROR("Tree(%s): entry of usn %lld not stored, later entries left for the next "
                       "find",
                       remote.c_str(), static_cast<long long>(guard.first_unwritten_usn));
        }
        return ERR_CONTENT;
      }
    }
  }
  // Left-out entries are only warned about; they do not make the call fail.
  if (skipped > 0) QN_LOG_WARN("Tree(%s): %d invalid entries left out", remote.c_str(),
                               skipped);
  return ERR_SUCCESS;
}

void StampLastFind(const std::string& remote_tree_uuid) {
  ContentValues values;
  // Seconds from OsTimeInS, written to the Tree row whose uuid is bound as text.
  values.PutInt64("last_find", OsTimeInS());
  Selection where("%s = ?", "uuid");
  where.BindString(remote_tree_uuid);
  // A failed write is logged by the resolver; the next find stamps again.
  (void)GetContentResolver()->UpdateWithSelection(kTreeUri, values, &where);
}

}  // namespace qn
