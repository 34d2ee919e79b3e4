// The interface of the process-wide content resolver.
#ifndef QN_DATABASE_I_CONTENT_RESOLVER_H_
#define QN_DATABASE_I_CONTENT_RESOLVER_H_

#include <stdarg.h>
#include <stdint.h>

#include <string>

#include "kernel/database/ContentObserver.h"
#include "kernel/database/ContentValues.h"
#include "kernel/database/ICursor2.h"
#include "kernel/database/IContentProvider.h"
#include "kernel/database/OperationList.h"
#include "kernel/database/Selection.h"
#include "kernel/database/Uri.h"
#include "kernel/utils/ErrorCode.h"

namespace qn {

// Routes every call to the provider that the URI's authority names. An
// authority without a provider is no error: queries give an empty cursor,
// writes -1, observer calls false, typed queries their default.
//
// WHERE formats are printf-style and become SQL text: format only column
// names, integers and constants into them. Every text value from elsewhere
// goes through a Selection with "?" placeholders and bound arguments (the
// ...WithSelection forms).
class IContentResolver {
 public:
  virtual ~IContentResolver() = default;

  // Removes every provider.
  virtual void Cleanup() = 0;
  // Drops and re-creates the tables of the URI's provider; ERR_SUCCESS.
  virtual err_t Clear(const Uri& uri) = 0;
  // The caller owns and deletes the cursor; never null.
  virtual ICursor2* Query(const Uri& uri, const char* const* projection, int count,
                          const char* format, ...) __attribute__((format(printf, 5, 6))) = 0;
  virtual ICursor2* VQuery(const Uri& uri, const char* const* projection, int count,
                           const char* format, va_list args)
      __attribute__((format(printf, 5, 0))) = 0;
  virtual ICursor2* QueryWithSelection(const Uri& uri, const char* const* projection, int count,
                                       const Selection* selection, const char* order_by) = 0;
  // conflict: InsertConflict. The new row id; 0 when an ignored conflict
  // inserted nothing; -1 on failure.
  virtual int Insert(const Uri& uri, const ContentValues& values, int conflict) = 0;
  // Changed rows, or -1.
  virtual int Update(const Uri& uri, const ContentValues& values, const char* format, ...)
      __attribute__((format(printf, 4, 5))) = 0;
  virtual int VUpdate(const Uri& uri, const ContentValues& values, const char* format,
                      va_list args) __attribute__((format(printf, 4, 0))) = 0;
  virtual int UpdateWithSelection(const Uri& uri, const ContentValues& values,
                                  const Selection* selection) = 0;
  // Deleted rows, or -1.
  virtual int Delete(const Uri& uri, const char* format, ...)
      __attribute__((format(printf, 3, 4))) = 0;
  virtual int VDelete(const Uri& uri, const char* format, va_list args)
      __attribute__((format(printf, 3, 0))) = 0;
  virtual int DeleteWithSelection(const Uri& uri, const Selection* selection) = 0;
  // Rows written in one transaction, or -1.
  virtual int BulkInsert(const Uri& uri, const ContentValues* const* values, int count,
                         int conflict) = 0;
  // Applies |operations| in one transaction of the provider of |authority|:
  // the sum of the rows updated and deleted and the rows inserted (an
  // operation refused by its condition and an ignored insert count
  // nothing). Each changed URI is notified once after the commit. -1 when
  // the authority has no provider or the transaction failed to begin or to
  // commit (then nothing is written and nobody is notified). The list keeps
  // its operations.
  virtual int ApplyBatch(const std::string& authority, OperationList& operations) = 0;

  // Column 0 of the first row, or the default.
  virtual int32_t QueryInt(const Uri& uri, const char* column, int32_t default_value,
                           const char* format, ...) __attribute__((format(printf, 5, 6))) = 0;
  virtual int32_t QueryIntWithSelection(const Uri& uri, const char* column, int32_t default_value,
                                        const Selection* selection) = 0;
  virtual int64_t QueryInt64(const Uri& uri, const char* column, int64_t default_value,
                             const char* format, ...) __attribute__((format(printf, 5, 6))) = 0;
  virtual int64_t QueryInt64WithSelection(const Uri& uri, const char* column,
                                          int64_t default_value, const Selection* selection) = 0;
  // True and |out| set when the first row has a value; |out| is untouched
  // when there is no row or the value is NULL.
  virtual bool QueryString(const Uri& uri, const char* column, std::string* out,
                           const char* format, ...) __attribute__((format(printf, 5, 6))) = 0;
  // A malloc'ed copy that the caller frees, or null (no row, or NULL).
  virtual char* QueryStringCopy(const Uri& uri, const char* column, const char* format, ...)
      __attribute__((format(printf, 4, 5))) = 0;
  virtual bool QueryStringWithSelection(const Uri& uri, const char* column, std::string* out,
                                        const Selection* selection) = 0;
  virtual char* QueryStringCopyWithSelection(const Uri& uri, const char* column,
                                             const Selection* selection) = 0;

  // Observers run on the writing thread after the commit, while the
  // provider's observer mutex is held.
  virtual bool RegisterContentObserver(const Uri& uri, bool notify_for_descendants,
                                       ContentObserver* observer) = 0;
  virtual bool UnregisterContentObserver(const Uri& uri, ContentObserver* observer) = 0;
  virtual bool NotifyChange(const Uri& uri, ContentObserver* origin) = 0;

  // Registers |provider| under its authority and takes ownership. False
  // when the authority is taken, while a provider of it that was dropped
  // is still held (it deletes its file when it goes), or when the file that
  // |provider| opened has been deleted or replaced since (so a provider
  // opened before a dropped one went is refused too); the caller still owns
  // |provider| then.
  virtual bool AddProvider(IContentProvider* provider) = 0;
  // Removes the provider of |authority| (true also when there was none);
  // with |drop| its database file is deleted when the provider goes, which
  // is when its last cursor is deleted.
  virtual bool DelProvider(const std::string& authority, bool drop) = 0;
};

}  // namespace qn

#endif  // QN_DATABASE_I_CONTENT_RESOLVER_H_
