/*
 * Serves the plain database's authority: creation and upgrade run the fixed creation list, and
 * Clear runs the clear list through ClearTables.
 */
#include "kernel/database/HistoryProvider.h"

#include <iterator>

#include "kernel/database/ContentUris.h"

namespace qn {

HistoryProvider::HistoryProvider() = default;
HistoryProvider::~HistoryProvider() = default;

const char* HistoryProvider::GetAuthority() const { return kPlainProviderAuthority; }

err_t HistoryProvider::Clear(const Uri& /*uri*/) {
  // The uri is ignored; the whole list is cleared every time.
  return ClearTables(kPlainClearSqls, static_cast<int>(std::size(kPlainClearSqls)));
}

bool HistoryProvider::CreateTables() {
  return db_.ExecBatch(kPlainCreateSqls, static_cast<int>(std::size(kPlainCreateSqls))) ==
         ERR_SUCCESS;
}

bool HistoryProvider::Upgrade(int /*old_version*/) { return CreateTables(); }

}  // namespace qn
