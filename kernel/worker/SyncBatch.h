// Applying the row operations of planned changes on a tree's provider.
#ifndef QN_WORKER_SYNC_BATCH_H_
#define QN_WORKER_SYNC_BATCH_H_

#include <string>

#include "kernel/utils/ErrorCode.h"

namespace qn {

class OperationList;

// Planned changes held before a batch is applied: more than this many
// apply at once.
constexpr int kSyncBatchChanges = 500;

// Applies |list| on |authority| when it holds anything and empties it.
// When fewer rows are written than the list held, logs |failure_line| at
// error level and sets |*failure| to ERR_GENERAL. The rows written (0 or more).
int ApplySyncBatch(const std::string& authority, OperationList* list, const char* failure_line,
                   err_t* failure);

}  // namespace qn

#endif  // QN_WORKER_SYNC_BATCH_H_
