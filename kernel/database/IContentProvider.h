// The interface of a content provider: one database file behind one
// authority of the resolver.
#ifndef QN_DATABASE_I_CONTENT_PROVIDER_H_
#define QN_DATABASE_I_CONTENT_PROVIDER_H_

#include "kernel/database/ContentObserver.h"
#include "kernel/database/ContentValues.h"
#include "kernel/database/ICursor2.h"
#include "kernel/database/Selection.h"
#include "kernel/database/Uri.h"
#include "kernel/utils/ErrorCode.h"

namespace qn {

class OperationList;

class IContentProvider {
 public:
  virtual ~IContentProvider() = default;

  virtual err_t OnCreate(const char* path, const char* key) = 0;
  virtual const char* GetAuthority() const = 0;
  virtual err_t Clear(const Uri& uri) = 0;
  virtual ICursor2* Query(const Uri& /*uri*/, const char* const* /*projection*/, int /*count*/,
                          const char* /*where*/) {
    return nullptr;
  }
  virtual ICursor2* QueryWithSelection(const Uri& /*uri*/, const char* const* /*projection*/,
                                       int /*count*/, const Selection* /*selection*/,
                                       const char* /*order_by*/) {
    return nullptr;
  }
  virtual int Insert(const Uri& /*uri*/, const ContentValues& /*values*/, int /*conflict*/) {
    return 0;
  }
  virtual int Update(const Uri& /*uri*/, const ContentValues& /*values*/,
                     const char* /*where*/) {
    return 0;
  }
  virtual int UpdateWithSelection(const Uri& /*uri*/, const ContentValues& /*values*/,
                                  const Selection* /*selection*/) {
    return 0;
  }
  virtual int Delete(const Uri& /*uri*/, const char* /*where*/) { return 0; }
  virtual int DeleteWithSelection(const Uri& /*uri*/, const Selection* /*selection*/) {
    return 0;
  }
  virtual int BulkInsert(const Uri& /*uri*/, const ContentValues* const* /*values*/,
                         int /*count*/, int /*conflict*/) {
    return 0;
  }
  virtual int ApplyBatch(const char* /*authority*/, OperationList* /*operations*/) { return 0; }
  virtual bool RegisterContentObserver(const Uri& /*uri*/, bool /*notify_for_descendants*/,
                                       ContentObserver* /*observer*/) {
    return false;
  }
  virtual bool UnregisterContentObserver(const Uri& /*uri*/, ContentObserver* /*observer*/) {
    return false;
  }
  virtual bool NotifyChange(const Uri& /*uri*/, ContentObserver* /*origin*/) { return false; }
  virtual void SetDropOnRelease() = 0;
  // Whether the database file this provider opened has since been deleted
  // or replaced at its path: whatever it writes then is lost.
  virtual bool HasLostItsFile() const { return false; }
  virtual err_t Close() = 0;
  virtual err_t CloseAndDelete() = 0;
};

}  // namespace qn

#endif  // QN_DATABASE_I_CONTENT_PROVIDER_H_
