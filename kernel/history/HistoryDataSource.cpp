/*
 * Holds the newest History records in memory and writes new ones through the content resolver.
 * Initialize loads the records and then registers for changes, and every change notice reloads
 * them. AppendHistories inserts records in batches and then trims the table by id. QueryHistory
 * reads only the held copy and never the table.
 */
#include "kernel/history/HistoryDataSource.h"

#include <memory>

#include "kernel/database/ContentResolver.h"
#include "kernel/database/ContentUris.h"
#include "kernel/database/ICursor2.h"
#include "kernel/database/OperationList.h"
#include "kernel/database/Selection.h"
#include "kernel/utils/Log.h"
#include "kernel/utils/StringUtils.h"
#include "kernel/utils/TableCodes.h"

namespace qn {

namespace {

// The History columns read, in this order.
enum HistoryColumn {
  // These values index kHistoryProjection, so the two must keep the same order.
  kColId,
  kColModifier,
  kColTreeId,
  kColBackupType,
  kColSrcPath,
  kColDstPath,
  kColTimeStamp,
  kColCode,
  kColError,
  kHistoryProjectionCount
};
const char* const kHistoryProjection[kHistoryProjectionCount] = {
    "id", "modifier", "tree_id", "backup_type", "srcpath",
    "dstpath", "time_stamp", "code", "error",
};

// Maps the stored backup type to a single kind bit, so QueryHistory can test it against a mask.
// Any type other than none or source counts as destination.
int KindBit(int backup_type) {
  switch (backup_type) {
    case TableTree::BACKUP_TYPE_NONE: return HistoryInfo::kKindSync;
    case TableTree::BACKUP_TYPE_SRC: return HistoryInfo::kKindBackupSrc;
    default: return HistoryInfo::kKindBackupDst;
  }
}

std::string TextOrEmpty(const char* text) { return text != nullptr ? text : ""; }

// Applies |list| to the plain database; true when every operation counted.
bool ApplyHistoryBatch(OperationList* list) {
  int expected = list->GetCount();
  int applied = GetContentResolver()->ApplyBatch(kPlainProviderAuthority, *list);
  // A count short of the list size counts as a failed batch.
  return applied == expected;
}

}  // namespace

HistoryDataSource::HistoryDataSource() = default;

HistoryDataSource::~HistoryDataSource() = default;

err_t HistoryDataSource::Initialize(ILibEventBase* /*loop*/) {
  // Loading before registering means the first change notice finds records already held.
  Reload(kReloadLimit);
  if (!GetContentResolver()->RegisterContentObserver(kHistoryUri, false, this)) {
    return ERR_GENERAL;
  }
  return ERR_SUCCESS;
}

err_t HistoryDataSource::CleanUp() {
  if (!GetContentResolver()->UnregisterContentObserver(kHistoryUri, this)) {
    return ERR_GENERAL;
  }
  return ERR_SUCCESS;
}

void HistoryDataSource::OnHandleChange(void* /*context*/) { Reload(kReloadLimit); }

void HistoryDataSource::Reload(int limit) {
  // Matches every row whose id is not -1. The -1 is bound as an argument, not written into the
  // text.
  Selection selection("%s != %d", "id", -1);
  // The LIMIT rides in the ORDER BY fragment, which is placed into the statement as it stands.
  std::string order = StringPrintf("%s DESC LIMIT %d", "time_stamp", limit);
  std::unique_ptr<ICursor2> cursor(GetContentResolver()->QueryWithSelection(
      kHistoryUri, kHistoryProjection, kHistoryProjectionCount, &selection,
      order.c_str()));
  std::vector<HistoryInfo> records;
  while (cursor && cursor->MoveToNext()) {
    HistoryInfo info;
    info.modifier = TextOrEmpty(cursor->GetString(kColModifier));
    info.tree_id = cursor->GetInt(kColTreeId);
    info.backup_type = KindBit(cursor->GetInt(kColBackupType));
    info.srcpath = TextOrEmpty(cursor->GetString(kColSrcPath));
    info.dstpath = TextOrEmpty(cursor->GetString(kColDstPath));
    info.time_stamp = cursor->GetInt64(kColTimeStamp);
    info.code = cursor->GetInt(kColCode);
    info.error = cursor->GetInt(kColError);
    records.push_back(std::move(info));
  }
  // Swapping replaces the held records as a whole, so a failed or empty query leaves none held.
  records_.swap(records);
}

err_t HistoryDataSource::QueryHistory(std::vector<HistoryInfo>* out, int offset,
                                      int limit, int type_mask) {
  out->clear();
  for (const HistoryInfo& info : records_) {
    // The offset counts only records that pass the mask. Example: mask kKindSync, offset 2, limit
    // 3 skips the first two sync records and returns the next three.
    if ((info.backup_type & type_mask) == 0) continue;
    if (offset > 0) {
      --offset;
      continue;
    }
    // A limit of 0 returns nothing, and -1 returns every matching record after the offset.
    if (limit != -1 && static_cast<int>(out->size()) >= limit) break;
    out->push_back(info);
  }
  return ERR_SUCCESS;
}

err_t HistoryDataSource::AppendHistories(
    const std::vector<std::shared_ptr<HistoryInfo>>& records) {
  OperationList list;
  size_t n = 0;
  for (const std::shared_ptr<HistoryInfo>& info : records) {
    // Null entries still count toward n, so the final flush fires even when the last entry is
    // null. The inserts are simply skipped.
    ++n;
    if (info) {
      ContentValues* values = list.NewInsert(kHistoryUri, kConflictNone)->GetContentValues();
      values->PutString("modifier", info->modifier, true);
      values->PutInt("tree_id", info->tree_id);
      values->PutInt64("time_stamp", info->time_stamp);
      values->PutString("srcpath", info->srcpath, true);
      values->PutInt("error", info->error);
      values->PutInt("code", info->code);
      values->PutString("dstpath", info->dstpath, true);
      values->PutInt("backup_type", info->backup_type);
    }
    // Flushes at every 500 inserts and once more at the last entry. Example: 1200 records go in
    // batches of 500, 500 and 200. A failure returns at once, and this code does not undo earlier
    // batches.
    if (list.GetCount() >= kBatchSize || (n == records.size() && list.GetCount() > 0)) {
      if (!ApplyHistoryBatch(&list)) {
        QN_LOG_ERROR("ApplyBatch into TableHistory failed");
        return ERR_GENERAL;
      }
      list.Clear();
    }
  }
  Trim();
  return ERR_SUCCESS;
}

void HistoryDataSource::Trim() {
  const char* count_projection[] = {"COUNT(*)"};
  std::unique_ptr<ICursor2> cursor(
      GetContentResolver()->Query(kHistoryUri, count_projection, 1, nullptr));
  if (!cursor || !cursor->MoveToNext()) {
    QN_LOG_ERROR("Cant trim TableHistory: failed to get total count.");
    return;
  }
  int64_t total = cursor->GetInt64(0);
  // The count cursor is closed before the next query runs.
  cursor.reset();
  if (total <= kTrimAbove) return;

  const char* id_projection[] = {"id"};
  // The offset kTrimKeep with a count of 1 picks the 1001st highest id. Example: 2300 rows with
  // ids 1 to 2300 give a bound of 1300. Deleting ids up to 1300 keeps the 1000 rows from 1301 to
  // 2300.
  std::string order = StringPrintf(" %s DESC LIMIT %d,1", "id", kTrimKeep);
  std::unique_ptr<ICursor2> bound_cursor(GetContentResolver()->QueryWithSelection(
      kHistoryUri, id_projection, 1, nullptr, order.c_str()));
  int64_t bound = -1;
  if (bound_cursor && bound_cursor->MoveToNext()) bound = bound_cursor->GetInt64(0);
  bound_cursor.reset();
  // A bound of -1 means no row was found at that offset, so nothing is deleted.
  if (bound < 0) return;

  OperationList list;
  list.NewDelete(kHistoryUri, "%s <= %lld", "id", static_cast<long long>(bound));
  int purged = GetContentResolver()->ApplyBatch(kPlainProviderAuthority, list);
  QN_LOG_INFO("%d history items purged.", purged);
}

}  // namespace qn
