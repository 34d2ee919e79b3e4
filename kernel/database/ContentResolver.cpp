/*
 * Routes each content call by its URI's authority to a registered provider. The resolver holds
 * those providers through shared references whose deleter is DeleteProvider. Find takes the map's
 * lock shared, copies the reference out and lets go of the lock before the provider runs. Cursors
 * carry their own reference through Attach, so a provider removed from the map lives until its
 * last call and cursor end. A dropped provider is recorded in Dropping(), which AddProvider checks
 * under DroppingMutex to refuse its authority until DeleteProvider has deleted it. The typed Query
 * helpers read column 0 of the first row of a one-column query and fall back to a default or null.
 */
#include "kernel/database/ContentResolver.h"

#include <string.h>

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>

#include "kernel/database/CursorProviderDeallocator.h"
#include "kernel/database/NullCursor.h"
#include "kernel/platform/RwLock.h"
#include "kernel/utils/Log.h"
#include "kernel/utils/StringUtils.h"

namespace qn {

namespace {

// Guards the provider map. Built before the resolver (see its constructor),
// so it outlives it at exit.
RwLock& ProvidersLock() {
  static RwLock lock;
  return lock;
}

// The providers that DelProvider dropped and that a call or a cursor still
// holds, with their authorities. Until such a provider has gone, and its
// database file with it, its authority takes no new provider: the old one
// would delete the file under the new one. Nor does it after that, for a
// provider that opened the file before it went: that one sits on the
// deleted file. The file is deleted under this mutex, so a provider checked
// under it is either refused for the drop or sees the deletion. Taken after
// ProvidersLock, never before. Built before the resolver, as the lock is.
std::mutex& DroppingMutex() {
  static std::mutex mutex;
  return mutex;
}

// Keyed by the provider's address, as DeleteProvider sees it; the value is the authority that
// AddProvider compares against. Read and written only under DroppingMutex().
std::map<const IContentProvider*, std::string>& Dropping() {
  static std::map<const IContentProvider*, std::string> dropping;
  return dropping;
}

// The deleter of every provider the resolver holds: a dropped one leaves
// Dropping() only once its file is deleted.
void DeleteProvider(IContentProvider* provider) {
  // For a dropped provider the mutex is held through delete: its destructor deletes the database
  // file, and the entry leaves only afterwards, so AddProvider, which checks under this mutex,
  // sees either the entry or the deleted file.
  std::unique_lock<std::mutex> lock(DroppingMutex());
  auto it = Dropping().find(provider);
  if (it == Dropping().end()) {
    // Not dropped: the mutex is released before delete, so closing the database does not hold up
    // AddProvider or DelProvider.
    lock.unlock();
    delete provider;
    return;
  }
  delete provider;
  Dropping().erase(it);
}

// The WHERE text of a printf-style format; a null format gives an empty text.
std::string FormatWhere(const char* format, va_list args) {
  std::string where;
  if (format != nullptr) StringFormat(&where, format, args);
  return where;
}

// An empty text gives null, so the provider gets no WHERE condition rather than an empty one; a
// format of "" therefore means no condition. The pointer stays valid while |where| lives, which
// covers the provider call.
const char* WhereOrNull(const std::string& where) {
  return where.empty() ? nullptr : where.c_str();
}

}  // namespace

ContentResolver* GetContentResolver() {
  static ContentResolver resolver;
  return &resolver;
}

// Calling the three accessors first finishes their statics before the resolver's own static, so at
// exit they are destroyed after it, when its map releases the remaining providers through
// DeleteProvider.
ContentResolver::ContentResolver() {
  ProvidersLock();
  DroppingMutex();
  Dropping();
}

ContentResolver::~ContentResolver() = default;

// The returned copy keeps the provider alive after the shared lock goes at return, even if
// DelProvider or Cleanup removes it meanwhile; null for an unknown authority.
std::shared_ptr<IContentProvider> ContentResolver::Find(const std::string& authority) {
  RwLockSharedGuard guard(&ProvidersLock());
  auto it = providers_.find(authority);
  return it == providers_.end() ? nullptr : it->second;
}

ICursor2* ContentResolver::Attach(ICursor2* cursor,
                                  const std::shared_ptr<IContentProvider>& provider) {
  // The empty cursor holds no provider reference, since it reads nothing from one.
  if (cursor == nullptr) return new NullCursor();
  // The deallocator keeps a copy of |provider|, so the provider, and with it a dropped provider's
  // file, stays until the cursor is freed.
  cursor->AttachDeallocator(new CursorProviderDeallocator(provider));
  return cursor;
}

void ContentResolver::Cleanup() {
  std::map<std::string, std::shared_ptr<IContentProvider>> removed;
  {
    RwLockExclusiveGuard guard(&ProvidersLock());
    // Swapping leaves the map empty under the lock; releasing the last references, which runs
    // DeleteProvider and may close or delete files, then happens after the guard ends, where Find
    // callers are not kept waiting.
    removed.swap(providers_);
  }
  // The providers go here, outside the lock (or later, with their cursors).
}

err_t ContentResolver::Clear(const Uri& uri) {
  const std::string authority = uri.GetAuthority();
  std::shared_ptr<IContentProvider> provider;
  {
    // Taking the provider out while it clears keeps new calls from reaching it; calls that already
    // hold a reference from Find go on against it.
    RwLockExclusiveGuard guard(&ProvidersLock());
    auto it = providers_.find(authority);
    if (it == providers_.end()) return ERR_SUCCESS;
    provider = std::move(it->second);
    providers_.erase(it);
  }
  // Runs with no resolver lock held.
  const err_t err = provider->Clear(uri);
  {
    RwLockExclusiveGuard guard(&ProvidersLock());
    providers_.emplace(authority, provider);  // unless another came meanwhile
  }
  return err;
}

ICursor2* ContentResolver::Query(const Uri& uri, const char* const* projection, int count,
                                 const char* format, ...) {
  va_list args;
  va_start(args, format);
  ICursor2* cursor = VQuery(uri, projection, count, format, args);
  va_end(args);
  return cursor;
}

ICursor2* ContentResolver::VQuery(const Uri& uri, const char* const* projection, int count,
                                  const char* format, va_list args) {
  std::shared_ptr<IContentProvider> provider = Find(uri.GetAuthority());
  // Never null: an unknown authority gives an empty cursor, so callers can iterate without a
  // check.
  if (!provider) return new NullCursor();
  std::string where = FormatWhere(format, args);
  // Attach also turns a null from the provider into an empty cursor.
  return Attach(provider->Query(uri, projection, count, WhereOrNull(where)), provider);
}

ICursor2* ContentResolver::QueryWithSelection(const Uri& uri, const char* const* projection,
                                              int count, const Selection* selection,
                                              const char* order_by) {
  std::shared_ptr<IContentProvider> provider = Find(uri.GetAuthority());
  if (!provider) return new NullCursor();
  return Attach(provider->QueryWithSelection(uri, projection, count, selection, order_by),
                provider);
}

int ContentResolver::Insert(const Uri& uri, const ContentValues& values, int conflict) {
  std::shared_ptr<IContentProvider> provider = Find(uri.GetAuthority());
  // -1 for an unknown authority, the same value as a failed insert.
  return provider ? provider->Insert(uri, values, conflict) : -1;
}

int ContentResolver::Update(const Uri& uri, const ContentValues& values, const char* format,
                            ...) {
  va_list args;
  va_start(args, format);
  int result = VUpdate(uri, values, format, args);
  va_end(args);
  return result;
}

int ContentResolver::VUpdate(const Uri& uri, const ContentValues& values, const char* format,
                             va_list args) {
  std::shared_ptr<IContentProvider> provider = Find(uri.GetAuthority());
  if (!provider) return -1;
  std::string where = FormatWhere(format, args);
  return provider->Update(uri, values, WhereOrNull(where));
}

int ContentResolver::UpdateWithSelection(const Uri& uri, const ContentValues& values,
                                         const Selection* selection) {
  std::shared_ptr<IContentProvider> provider = Find(uri.GetAuthority());
  return provider ? provider->UpdateWithSelection(uri, values, selection) : -1;
}

int ContentResolver::Delete(const Uri& uri, const char* format, ...) {
  va_list args;
  va_start(args, format);
  int result = VDelete(uri, format, args);
  va_end(args);
  return result;
}

int ContentResolver::VDelete(const Uri& uri, const char* format, va_list args) {
  std::shared_ptr<IContentProvider> provider = Find(uri.GetAuthority());
  if (!provider) return -1;
  std::string where = FormatWhere(format, args);
  return provider->Delete(uri, WhereOrNull(where));
}

int ContentResolver::DeleteWithSelection(const Uri& uri, const Selection* selection) {
  std::shared_ptr<IContentProvider> provider = Find(uri.GetAuthority());
  return provider ? provider->DeleteWithSelection(uri, selection) : -1;
}

int ContentResolver::BulkInsert(const Uri& uri, const ContentValues* const* values, int count,
                                int conflict) {
  std::shared_ptr<IContentProvider> provider = Find(uri.GetAuthority());
  return provider ? provider->BulkInsert(uri, values, count, conflict) : -1;
}

int ContentResolver::ApplyBatch(const std::string& authority, OperationList& operations) {
  std::shared_ptr<IContentProvider> provider = Find(authority);
  // The provider gets the text of the authority that was looked up, which stays valid for the
  // call.
  return provider ? provider->ApplyBatch(authority.c_str(), &operations) : -1;
}

std::unique_ptr<ICursor2> ContentResolver::QueryColumn(const Uri& uri, const char* column,
                                                       const Selection* selection) {
  // A one-column projection, so each typed reader below reads column 0.
  const char* projection[] = {column};
  std::unique_ptr<ICursor2> cursor(QueryWithSelection(uri, projection, 1, selection, nullptr));
  // QueryWithSelection never returns null, so MoveToNext needs no check; no row, including an
  // unknown authority, gives null. For example, a selection matching nothing returns null here and
  // QueryInt returns |default_value|.
  if (!cursor->MoveToNext()) cursor.reset();
  return cursor;
}

int32_t ContentResolver::QueryInt(const Uri& uri, const char* column, int32_t default_value,
                                  const char* format, ...) {
  va_list args;
  va_start(args, format);
  // The arguments are formatted into the selection before va_end, so the va_list is not used after
  // it ends.
  Selection selection;
  selection.SetWhere(format, args);
  va_end(args);
  return QueryIntWithSelection(uri, column, default_value, &selection);
}

int32_t ContentResolver::QueryIntWithSelection(const Uri& uri, const char* column,
                                               int32_t default_value,
                                               const Selection* selection) {
  std::unique_ptr<ICursor2> cursor(QueryColumn(uri, column, selection));
  if (cursor == nullptr) return default_value;
  // Only the first row counts. A NULL column is read as the cursor's GetInt reads it;
  // |default_value| is not used then.
  int32_t value = cursor->GetInt(0);
  return value;
}

int64_t ContentResolver::QueryInt64(const Uri& uri, const char* column, int64_t default_value,
                                    const char* format, ...) {
  va_list args;
  va_start(args, format);
  Selection selection;
  selection.SetWhere(format, args);
  va_end(args);
  return QueryInt64WithSelection(uri, column, default_value, &selection);
}

int64_t ContentResolver::QueryInt64WithSelection(const Uri& uri, const char* column,
                                                 int64_t default_value,
                                                 const Selection* selection) {
  std::unique_ptr<ICursor2> cursor(QueryColumn(uri, column, selection));
  if (cursor == nullptr) return default_value;
  int64_t value = cursor->GetInt64(0);
  return value;
}

bool ContentResolver::QueryString(const Uri& uri, const char* column, std::string* out,
                                  const char* format, ...) {
  va_list args;
  va_start(args, format);
  Selection selection;
  selection.SetWhere(format, args);
  va_end(args);
  return QueryStringWithSelection(uri, column, out, &selection);
}

char* ContentResolver::QueryStringCopy(const Uri& uri, const char* column, const char* format,
                                       ...) {
  va_list args;
  va_start(args, format);
  Selection selection;
  selection.SetWhere(format, args);
  va_end(args);
  return QueryStringCopyWithSelection(uri, column, &selection);
}

bool ContentResolver::QueryStringWithSelection(const Uri& uri, const char* column,
                                               std::string* out, const Selection* selection) {
  std::unique_ptr<ICursor2> cursor(QueryColumn(uri, column, selection));
  if (cursor == nullptr) return false;
  const char* text = cursor->GetString(0);
  // |out| is left as it was when there is no row or the column is NULL; the result tells which.
  if (text != nullptr) out->assign(text);
  return text != nullptr;
}

char* ContentResolver::QueryStringCopyWithSelection(const Uri& uri, const char* column,
                                                    const Selection* selection) {
  std::unique_ptr<ICursor2> cursor = QueryColumn(uri, column, selection);
  if (cursor == nullptr) return nullptr;
  const char* text = cursor->GetString(0);
  // The caller owns the copy and frees it with free; null both for no row and for a NULL column.
  char* copy = text != nullptr ? strdup(text) : nullptr;
  return copy;
}

bool ContentResolver::RegisterContentObserver(const Uri& uri, bool notify_for_descendants,
                                              ContentObserver* observer) {
  std::shared_ptr<IContentProvider> provider = Find(uri.GetAuthority());
  // False when no provider holds the authority; nothing is registered then.
  return provider && provider->RegisterContentObserver(uri, notify_for_descendants, observer);
}

bool ContentResolver::UnregisterContentObserver(const Uri& uri, ContentObserver* observer) {
  std::shared_ptr<IContentProvider> provider = Find(uri.GetAuthority());
  return provider && provider->UnregisterContentObserver(uri, observer);
}

bool ContentResolver::NotifyChange(const Uri& uri, ContentObserver* origin) {
  std::shared_ptr<IContentProvider> provider = Find(uri.GetAuthority());
  return provider && provider->NotifyChange(uri, origin);
}

bool ContentResolver::AddProvider(IContentProvider* provider) {
  // On false the resolver neither keeps nor deletes |provider|; it stays the caller's.
  if (provider == nullptr) return false;
  RwLockExclusiveGuard guard(&ProvidersLock());
  const std::string authority = provider->GetAuthority();
  // A second provider for a registered authority is refused, not swapped in.
  if (providers_.count(authority) != 0) return false;
  {
    // Taken inside the exclusive ProvidersLock, the order the mutex's comment requires.
    std::lock_guard<std::mutex> lock(DroppingMutex());
    for (const auto& dropped : Dropping()) {
      if (dropped.second == authority) {
        QN_LOG_WARN("%s is still in use since it was dropped: not added again yet",
                    authority.c_str());
        return false;
      }
    }
    // Checked under the mutex that DeleteProvider holds while deleting a file, so a deletion is
    // either finished and seen here or its drop entry was still listed above.
    if (provider->HasLostItsFile()) {
      QN_LOG_WARN("%s opened a database file that was deleted since: not added",
                  authority.c_str());
      return false;
    }
  }
  // The map's reference deletes through DeleteProvider, which is what lets a dropped provider's
  // file deletion be tracked.
  providers_.emplace(authority, std::shared_ptr<IContentProvider>(provider, DeleteProvider));
  return true;
}

bool ContentResolver::DelProvider(const std::string& authority, bool drop) {
  std::shared_ptr<IContentProvider> removed;
  {
    RwLockExclusiveGuard guard(&ProvidersLock());
    auto it = providers_.find(authority);
    // An unknown authority still counts as success; every path returns true.
    if (it == providers_.end()) return true;
    if (drop) {
      // The mark is set before the provider leaves the map, so whichever reference goes last (the
      // map's, a call's or a cursor's) deletes its file.
      it->second->SetDropOnRelease();
      std::lock_guard<std::mutex> lock(DroppingMutex());
      // Recorded under both locks, so an AddProvider for this authority, which needs the exclusive
      // lock, sees the entry once it gets in.
      Dropping().emplace(it->second.get(), authority);
    }
    // |removed| is released at return, after the guard, so the provider's closing or deletion does
    // not run under ProvidersLock.
    removed = std::move(it->second);
    providers_.erase(it);
  }
  return true;
}

}  // namespace qn
