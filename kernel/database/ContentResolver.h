// The process-wide content resolver: the open providers by authority.
#ifndef QN_DATABASE_CONTENT_RESOLVER_H_
#define QN_DATABASE_CONTENT_RESOLVER_H_

#include <map>
#include <memory>
#include <string>

#include "kernel/database/IContentResolver.h"

namespace qn {

// The provider map is guarded by one process-wide reader-writer lock, taken
// shared for a lookup only and never held while a provider works; a call
// keeps its provider alive through a shared reference, and so does every
// cursor that a provider returned.
class ContentResolver : public IContentResolver {
 public:
  ContentResolver();
  ~ContentResolver() override;

  void Cleanup() override;
  // The provider leaves the map while it clears; calls for its authority
  // meanwhile behave as for an unknown one.
  err_t Clear(const Uri& uri) override;
  ICursor2* Query(const Uri& uri, const char* const* projection, int count, const char* format,
                  ...) override __attribute__((format(printf, 5, 6)));
  ICursor2* VQuery(const Uri& uri, const char* const* projection, int count, const char* format,
                   va_list args) override __attribute__((format(printf, 5, 0)));
  ICursor2* QueryWithSelection(const Uri& uri, const char* const* projection, int count,
                               const Selection* selection, const char* order_by) override;
  int Insert(const Uri& uri, const ContentValues& values, int conflict) override;
  int Update(const Uri& uri, const ContentValues& values, const char* format, ...) override
      __attribute__((format(printf, 4, 5)));
  int VUpdate(const Uri& uri, const ContentValues& values, const char* format,
              va_list args) override __attribute__((format(printf, 4, 0)));
  int UpdateWithSelection(const Uri& uri, const ContentValues& values,
                          const Selection* selection) override;
  int Delete(const Uri& uri, const char* format, ...) override
      __attribute__((format(printf, 3, 4)));
  int VDelete(const Uri& uri, const char* format, va_list args) override
      __attribute__((format(printf, 3, 0)));
  int DeleteWithSelection(const Uri& uri, const Selection* selection) override;
  int BulkInsert(const Uri& uri, const ContentValues* const* values, int count,
                 int conflict) override;
  int ApplyBatch(const std::string& authority, OperationList& operations) override;

  int32_t QueryInt(const Uri& uri, const char* column, int32_t default_value, const char* format,
                   ...) override __attribute__((format(printf, 5, 6)));
  int32_t QueryIntWithSelection(const Uri& uri, const char* column, int32_t default_value,
                                const Selection* selection) override;
  int64_t QueryInt64(const Uri& uri, const char* column, int64_t default_value,
                     const char* format, ...) override __attribute__((format(printf, 5, 6)));
  int64_t QueryInt64WithSelection(const Uri& uri, const char* column, int64_t default_value,
                                  const Selection* selection) override;
  bool QueryString(const Uri& uri, const char* column, std::string* out, const char* format,
                   ...) override __attribute__((format(printf, 5, 6)));
  char* QueryStringCopy(const Uri& uri, const char* column, const char* format, ...) override
      __attribute__((format(printf, 4, 5)));
  bool QueryStringWithSelection(const Uri& uri, const char* column, std::string* out,
                                const Selection* selection) override;
  char* QueryStringCopyWithSelection(const Uri& uri, const char* column,
                                     const Selection* selection) override;

  bool RegisterContentObserver(const Uri& uri, bool notify_for_descendants,
                               ContentObserver* observer) override;
  bool UnregisterContentObserver(const Uri& uri, ContentObserver* observer) override;
  bool NotifyChange(const Uri& uri, ContentObserver* origin) override;

  bool AddProvider(IContentProvider* provider) override;
  bool DelProvider(const std::string& authority, bool drop) override;

 private:
  ContentResolver(const ContentResolver&) = delete;
  ContentResolver& operator=(const ContentResolver&) = delete;

  std::shared_ptr<IContentProvider> Find(const std::string& authority);
  // Gives |cursor| (null becomes an empty cursor) a reference to |provider|.
  ICursor2* Attach(ICursor2* cursor, const std::shared_ptr<IContentProvider>& provider);
  // The first row of a one-column query, or null.
  std::unique_ptr<ICursor2> QueryColumn(const Uri& uri, const char* column,
                                        const Selection* selection);

  std::map<std::string, std::shared_ptr<IContentProvider>> providers_;
};

// The one resolver of the process.
ContentResolver* GetContentResolver();

}  // namespace qn

#endif  // QN_DATABASE_CONTENT_RESOLVER_H_
