/*
 * Holds one atomic counter for the process, created on first use. InitUsn reads the uuid of every
 * tree whose status is normal, asks each tree's File table for its largest usn and raises the
 * counter past the largest one. NextUsn hands out numbers from the same counter.
 */
#include "kernel/utils/Usn.h"

#include <memory>
#include <vector>

#include "kernel/database/ContentResolver.h"
#include "kernel/database/ContentUris.h"
#include "kernel/database/ICursor2.h"
#include "kernel/database/Selection.h"
#include "kernel/platform/AtomicInt64.h"
#include "kernel/utils/Log.h"
#include "kernel/utils/StringUtils.h"
#include "kernel/utils/TableCodes.h"

namespace qn {

namespace {

AtomicInt64& Counter() {
  // As a function-local static, the counter is built on the first call, whatever the order of
  // static initialisation.
  static AtomicInt64 counter(0);
  return counter;
}

}  // namespace

err_t InitUsn() {
  const char* projection[] = {"uuid"};
  Selection selection("%s = %d", "status", static_cast<int>(TableTree::STATUS_NORMAL));
  std::vector<std::string> uuids;
  {
    std::unique_ptr<ICursor2> cursor(
        GetContentResolver()->QueryWithSelection(kTreeUri, projection, 1, &selection, nullptr));
    while (cursor && cursor->MoveToNext()) {
      const char* uuid = cursor->GetString(0);
      // Rows with a null uuid are skipped.
      if (uuid != nullptr) uuids.push_back(uuid);
    }
  }
  int64_t largest = 0;
  for (const std::string& uuid : uuids) {
    int64_t tree_max = 0;
    err_t err = GetTreeMaxUsnFromContent(uuid, &tree_max);
    // Stops at the first failing tree, before the counter has been touched.
    if (err != ERR_SUCCESS) return err;
    if (tree_max > largest) largest = tree_max;
  }
  // Raise by the difference: a concurrent NextUsn is never undone and no
  // number is repeated.
  int64_t start = largest + 1;
  int64_t current = Counter().Get();
  // With a stored maximum of 41 and a counter at 0, start is 42 and 42 is added, so the next
  // NextUsn gives 42. With the counter already at 50, nothing is added.
  if (start > current) Counter().FetchAndAdd(start - current);
  return ERR_SUCCESS;
}

int64_t NextUsn() { return Counter().FetchAndAdd(1); }

err_t GetTreeMaxUsnFromContent(const std::string& tree_uuid, int64_t* out) {
  std::string column = StringPrintf("MAX(%s)", "usn");
  const char* projection[] = {column.c_str()};
  std::unique_ptr<ICursor2> cursor(GetContentResolver()->Query(
      GenTreeProviderFileUri(tree_uuid), projection, 1, nullptr));
  // No row, a failed query and a cursor error all count as an unreadable table.
  if (!cursor || !cursor->MoveToNext() || cursor->HasError()) {
    QN_LOG_ERROR("Read MAX Usn of Tree(%s) from Content fail.", tree_uuid.c_str());
    return ERR_CONTENT;
  }
  *out = cursor->GetInt64(0);
  return ERR_SUCCESS;
}

}  // namespace qn
