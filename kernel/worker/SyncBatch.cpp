#include "kernel/worker/SyncBatch.h"

#include "kernel/database/ContentResolver.h"
#include "kernel/database/OperationList.h"
#include "kernel/utils/Log.h"

namespace qn {

int ApplySyncBatch(const std::string& authority, OperationList* list, const char* failure_line,
                   err_t* failure) {
  int written = 0;
  if (list->GetCount() > 0) {
    written = GetContentResolver()->ApplyBatch(authority, *list);
    if (written < list->GetCount()) {
      QN_LOG_ERROR("%s", failure_line);
      *failure = ERR_GENERAL;
    }
    if (written < 0) written = 0;
  }
  // The list refers to the changes as conditions: it is emptied before
  // they go.
  list->Clear();
  return written;
}

}  // namespace qn
