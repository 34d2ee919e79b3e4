/*
 * Keeps a process-wide key/value store over the plain database's Misc table, with an in-memory map
 * in front of the file. Initialize makes the home and Database directories owner-only, records the
 * directory once and loads every Misc row into the cache; GetValue answers from the cache and
 * otherwise opens a short-lived connection of its own, and SetValue writes through a fresh
 * connection before caching. All shared state lives in one PlainConfigState guarded by its mutex,
 * which is never held while the file is opened or read.
 */
#include "kernel/database/PlainConfig.h"

#include <sys/stat.h>

#include <map>
#include <memory>

#include "kernel/database/ContentFramework.h"
#include "kernel/database/ContentUris.h"
#include "kernel/database/ContentValues.h"
#include "kernel/database/HistoryProvider.h"
#include "kernel/database/Selection.h"
#include "kernel/platform/OsFileSystem.h"
#include "kernel/platform/OsMutex.h"
#include "kernel/platform/OsPath.h"
#include "kernel/platform/OsPlatform.h"
#include "kernel/utils/Log.h"

namespace qn {

const char PlainConfig::kDefaultDatabasePasswordPrefix[] = "Mirabel#Secure#DB";
const char PlainConfig::kDefaultPlaceholderMachineToken[] = "00000000";
const char PlainConfig::kDatabaseTokenKey[] = "mtoken";

namespace {

const char kDatabaseDirName[] = "Database";

// An empty directory means none has been recorded, and then GetValue and SetValue return
// ERR_BAD_PATH; password_prefix and placeholder_token start at the class defaults and only the
// setters replace them.
struct PlainConfigState {
  OsMutex lock;
  std::map<std::string, std::string> cache;
  std::string directory;
  bool initialized = false;
  std::string password_prefix = PlainConfig::kDefaultDatabasePasswordPrefix;
  std::string placeholder_token = PlainConfig::kDefaultPlaceholderMachineToken;
};

// A function-local static is built on first use, whatever the order in which other files' statics
// start, and C++11 makes that first construction thread-safe.
PlainConfigState& State() {
  static PlainConfigState state;
  return state;
}

// Creates |dir| (and its parents) when it is not a directory yet; the
// directory is then private to the user.
bool MakePrivateDirectory(const std::string& dir) {
  if (!OsDirExists(dir) && OsCreateDirectory(dir, false) != 0) return false;
  // chmod also runs on a directory that already existed, narrowing it to the owner; its result is
  // not looked at, so this returns true either way.
  chmod(dir.c_str(), 0700);
  return true;
}

// The plain database's path, or empty when the store has no directory.
std::string PlainDatabasePath() {
  std::string path;
  {
    PlainConfigState& state = State();
    MutexAuto lock(&state.lock);
    path = state.directory;
  }
  // Empty when Initialize never recorded a directory or Reset cleared it; both callers turn that
  // into ERR_BAD_PATH.
  if (path.empty()) return path;
  OsPathAppend(&path, kPlainDatabaseName);
  return path;
}

// A private connection to the plain database, or null.
std::unique_ptr<HistoryProvider> OpenPlainDatabase(const std::string& path) {
  // A new provider per call, so no connection is shared between threads; an OnCreate failure gives
  // null, which GetValue reports as ERR_SQLITE and SetValue as ERR_CONTENT.
  std::unique_ptr<HistoryProvider> provider(new HistoryProvider());
  if (provider->OnCreate(path.c_str(), nullptr) != ERR_SUCCESS) return nullptr;
  return provider;
}

}  // namespace

void PlainConfig::SetDatabasePasswordPrefix(const std::string& prefix) {
  MutexAuto lock(&State().lock);
  State().password_prefix = prefix;
}

std::string PlainConfig::GetDatabasePasswordPrefix() {
  MutexAuto lock(&State().lock);
  return State().password_prefix;
}

void PlainConfig::SetPlaceholderMachineToken(const std::string& token) {
  MutexAuto lock(&State().lock);
  State().placeholder_token = token;
}

std::string PlainConfig::GetPlaceholderMachineToken() {
  MutexAuto lock(&State().lock);
  return State().placeholder_token;
}

bool PlainConfig::IsInitialized() {
  MutexAuto lock(&State().lock);
  return State().initialized;
}

err_t PlainConfig::Initialize(const std::string& home_dir) {
  PlainConfigState& state = State();
  if (!OsDirExists(home_dir)) {
    // An empty home_dir is refused rather than created; the flag is still set while the directory
    // stays empty, so IsInitialized is true and later reads and writes return ERR_BAD_PATH.
    if (home_dir.empty() || OsCreateDirectory(home_dir, false) != 0) {
      QN_LOG_ERROR("Create home_dir(%s) fail : %s", home_dir.c_str(), OsGetLastErrString());
      MutexAuto lock(&state.lock);
      state.initialized = true;
      return ERR_GENERAL;
    }
    // Only a home_dir created here is narrowed to 0700; an existing one keeps its permissions,
    // unlike the Database directory below.
    chmod(home_dir.c_str(), 0700);
  }
  std::string directory = home_dir;
  OsPathAppend(&directory, kDatabaseDirName);
  if (!MakePrivateDirectory(directory)) {
    QN_LOG_ERROR("Create home_dir(%s) fail : %s", directory.c_str(), OsGetLastErrString());
    MutexAuto lock(&state.lock);
    state.initialized = true;
    return ERR_GENERAL;
  }
  {
    MutexAuto lock(&state.lock);
    // The flag is set before the duplicate check, so a second call also leaves it true; the first
    // directory stays and the cache is not reloaded, even for a different home_dir.
    state.initialized = true;
    if (!state.directory.empty()) return ERR_GENERAL;
    state.directory = directory;
  }
  std::string path = directory;
  OsPathAppend(&path, kPlainDatabaseName);

  // Rows are gathered outside the lock and swapped in at once, so a reader sees either the empty
  // cache or the whole loaded one.
  std::map<std::string, std::string> rows;
  HistoryProvider provider;
  err_t err = provider.OnCreate(path.c_str(), nullptr);
  if (err != ERR_SUCCESS) {
    // A locked or unreadable file leaves the cache empty: every read then goes
    // to the file and reports its own failure.
    QN_LOG_WARN("Open the plain database(%s) fail : %s", path.c_str(), ErrorText(err));
    return ERR_SUCCESS;
  }
  const char* projection[] = {"key", "value"};
  std::unique_ptr<ICursor2> cursor(provider.Query(kMiscUri, projection, 2, nullptr));
  while (cursor->MoveToNext()) {
    const char* key = cursor->GetString(0);
    const char* value = cursor->GetString(1);
    // Rows with a NULL key or value are skipped; a key met twice keeps the later value.
    if (key != nullptr && value != nullptr) rows[key] = value;
  }
  // The cursor is released before the connection is closed.
  cursor.reset();
  {
    MutexAuto lock(&state.lock);
    state.cache.swap(rows);
  }
  (void)provider.Close();  // closing only releases the handle; it cannot fail
  return ERR_SUCCESS;
}

err_t PlainConfig::GetValue(const std::string& key, std::string* value) {
  {
    PlainConfigState& state = State();
    MutexAuto lock(&state.lock);
    auto it = state.cache.find(key);
    if (it != state.cache.end()) {
      *value = it->second;
      return ERR_SUCCESS;
    }
  }
  std::string path = PlainDatabasePath();
  if (path.empty()) {
    QN_LOG_ERROR("Failed appending path %s onto %s", kPlainDatabaseName, "");
    return ERR_BAD_PATH;
  }
  std::unique_ptr<HistoryProvider> provider = OpenPlainDatabase(path);
  if (!provider) return ERR_SQLITE;
  Selection selection("%s = ?", "key");
  selection.BindString(key);
  const char* projection[] = {"value"};
  std::unique_ptr<ICursor2> cursor(
      provider->QueryWithSelection(kMiscUri, projection, 1, &selection, nullptr));
  // No row, or a row whose value is NULL, means the key is stored nowhere; only a cursor with no
  // row and an error gives ERR_SQLITE. A value read from the file is not cached.
  err_t result = ERR_CONTENT;
  if (cursor->MoveToNext()) {
    const char* text = cursor->GetString(0);
    if (text != nullptr) {
      *value = text;
      result = ERR_SUCCESS;
    }
  } else if (cursor->HasError()) {
    result = ERR_SQLITE;
  }
  cursor.reset();
  (void)provider->Close();  // closing only releases the handle; it cannot fail
  return result;
}

err_t PlainConfig::SetValue(const std::string& key, const std::string& value) {
  std::string path = PlainDatabasePath();
  if (path.empty()) {
    QN_LOG_ERROR("Failed appending path %s onto %s", kPlainDatabaseName, "");
    return ERR_BAD_PATH;
  }
  std::unique_ptr<HistoryProvider> provider = OpenPlainDatabase(path);
  if (!provider) return ERR_CONTENT;
  ContentValues values;
  values.PutString("key", key, false);
  values.PutString("value", value, false);
  int row_id = provider->Insert(kMiscUri, values, 2);
  (void)provider->Close();  // closing only releases the handle; it cannot fail
  // The cache changes only after Insert succeeds, so a failed write leaves the cached value as it
  // was.
  if (row_id == -1) return ERR_CONTENT;
  PlainConfigState& state = State();
  MutexAuto lock(&state.lock);
  state.cache[key] = value;
  return ERR_SUCCESS;
}

// The prefix and placeholder token are kept; afterwards Initialize can record a directory and load
// the cache again.
void PlainConfig::Reset() {
  PlainConfigState& state = State();
  MutexAuto lock(&state.lock);
  state.cache.clear();
  state.directory.clear();
  state.initialized = false;
}

err_t GetDatabasePassword(std::string* password) {
  std::string token;
  err_t err = PlainConfig::GetValue(PlainConfig::kDatabaseTokenKey, &token);
  // Emptying the output means a failed read never leaves a prefix-only or stale password behind.
  if (err != ERR_SUCCESS) {
    password->clear();
    return err;
  }
  *password = PlainConfig::GetDatabasePasswordPrefix() + token;
  return ERR_SUCCESS;
}

err_t SetDatabaseToken(const std::string& token) {
  return PlainConfig::SetValue(PlainConfig::kDatabaseTokenKey, token);
}

}  // namespace qn
