/*
 * Clock-only kinds merge the source's clock into the target row through a guarded update, then
 * record history.
 */
#include "kernel/worker/SyncFileUpdateVclock.h"

#include "kernel/database/ContentValues.h"
#include "kernel/utils/FileStat.h"

namespace qn {

// Unlike SyncFileUpdate, no file-stat values are written and the data directory is ignored.
err_t SyncFileUpdateVclock::AppendOperation(OperationList* list,
                                            const std::string& /*data_dir*/) {
  if (remote_stat_ == nullptr) return ERR_GENERAL;
  ContentValues values;
  MergeVclockValues(&values, *remote_stat_, local_stat_);
  err_t result = AppendGuardedUpdate(list, values);
  if (result != ERR_SUCCESS) return result;
  RecordOwnHistory();
  return ERR_SUCCESS;
}

}  // namespace qn
