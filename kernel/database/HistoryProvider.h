// The provider of the plain database: the History and Misc tables.
#ifndef QN_DATABASE_HISTORY_PROVIDER_H_
#define QN_DATABASE_HISTORY_PROVIDER_H_

#include "kernel/database/ContentProvider.h"

namespace qn {

class HistoryProvider : public ContentProvider {
 public:
  HistoryProvider();
  ~HistoryProvider() override;

  // "PlainProvider".
  const char* GetAuthority() const override;
  // Drops and re-creates History and Misc.
  err_t Clear(const Uri& uri) override;
  bool CreateTables() override;
  // The creation list.
  bool Upgrade(int old_version) override;
};

}  // namespace qn

#endif  // QN_DATABASE_HISTORY_PROVIDER_H_
