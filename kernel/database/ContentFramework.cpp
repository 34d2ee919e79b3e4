#include "kernel/database/ContentFramework.h"

#include <string.h>
#include <sys/stat.h>

#include <sqlite3.h>

#include <memory>
#include <mutex>
#include <vector>

#include "kernel/database/ContentProvider.h"
#include "kernel/database/ContentResolver.h"
#include "kernel/database/ContentUris.h"
#include "kernel/database/HistoryProvider.h"
#include "kernel/database/PlainConfig.h"
#include "kernel/database/TreeProvider.h"
#include "kernel/platform/OsFileSystem.h"
#include "kernel/platform/OsPath.h"
#include "kernel/utils/Log.h"
#include "kernel/utils/PeerInput.h"

namespace qn {

const char kMainDatabaseName[] = "Mirabel.Secure.db";
const char kPlainDatabaseName[] = "Mirabel.Plain.db";

namespace {

std::mutex g_directory_mutex;
std::string g_content_directory;

// The engine's directory for temporary files. A text handed to the engine
// stays valid for the rest of the process (a connection may still read it):
// each one is kept here and given again when the same folder comes back.
void SetEngineTempDirectory(const std::string& dir) {
  static std::mutex given_mutex;
  static std::vector<char*>* given = new std::vector<char*>();
  std::lock_guard<std::mutex> lock(given_mutex);
  for (char* text : *given) {
    if (dir == text) {
      sqlite3_temp_directory = text;
      return;
    }
  }
  char* text = sqlite3_mprintf("%s", dir.c_str());
  if (text == nullptr) return;  // the engine keeps the folder it had
  given->push_back(text);
  sqlite3_temp_directory = text;
}

// Opens |provider| on |path| and hands it to the resolver; deletes it on
// failure.
err_t OpenAndRegister(std::unique_ptr<ContentProvider> provider, const std::string& path,
                      const char* key) {
  err_t err = provider->OnCreate(path.c_str(), key);
  if (err != ERR_SUCCESS) return err;
  if (!GetContentResolver()->AddProvider(provider.get())) return ERR_CONTENT;
  provider.release();  // the resolver owns it now
  return ERR_SUCCESS;
}

err_t BuildPassword(const std::vector<std::string>& machine_tokens, std::string* password) {
  err_t err = GetDatabasePassword(password);
  if (err == ERR_SUCCESS) return ERR_SUCCESS;
  if (err != ERR_CONTENT) {
    // The token could not be read: never replace it by a new one.
    QN_LOG_ERROR("Failed to get sqlcipher password.");
    return ERR_CONTENT;
  }
  const std::string token = machine_tokens.empty() ? PlainConfig::GetPlaceholderMachineToken()
                                                   : machine_tokens.front();
  if (SetDatabaseToken(token) != ERR_SUCCESS) {
    QN_LOG_ERROR("Failed to set sqlcipher password.");
    return ERR_CONTENT;
  }
  if (GetDatabasePassword(password) != ERR_SUCCESS) {
    QN_LOG_ERROR("Failed to get sqlcipher password.");
    return ERR_CONTENT;
  }
  return ERR_SUCCESS;
}

err_t OpenTreeProviders(const std::string& database_dir) {
  const char* projection[] = {"uuid"};
  std::unique_ptr<ICursor2> cursor(
      GetContentResolver()->Query(kTreeUri, projection, 1, "%s = %d", "status", 1));
  while (cursor->MoveToNext()) {
    const char* uuid = cursor->GetString(0);
    if (uuid == nullptr || !IsValidUuid(uuid)) {
      // The uuid names a file: a row that cannot has no database.
      QN_LOG_ERROR("Tree row with an invalid uuid skipped");
      continue;
    }
    err_t err = OpenAndRegister(std::make_unique<TreeProvider>(uuid), database_dir, nullptr);
    if (err != ERR_SUCCESS) return err;
  }
  return ERR_SUCCESS;
}

}  // namespace

err_t StartupContentFramework(const std::string& database_dir,
                              const std::vector<std::string>& machine_tokens) {
  {
    std::lock_guard<std::mutex> lock(g_directory_mutex);
    g_content_directory = database_dir;
  }
  SetEngineTempDirectory(database_dir);
  if (OsCreateDirectory(database_dir, true) != 0) {
    QN_LOG_ERROR("Failed to init application directory: %s", database_dir.c_str());
    return ERR_OS_IO;
  }
  chmod(database_dir.c_str(), 0700);

  std::string password;
  err_t err = BuildPassword(machine_tokens, &password);
  if (err != ERR_SUCCESS) return err;

  std::string main_path = database_dir;
  OsPathAppend(&main_path, kMainDatabaseName);
  err = OpenAndRegister(std::make_unique<ContentProvider>(), main_path, password.c_str());
  // The key stays in memory no longer than needed.
  memset(&password[0], 0, password.size());
  if (err != ERR_SUCCESS) return err;

  std::string plain_path = database_dir;
  OsPathAppend(&plain_path, kPlainDatabaseName);
  err = OpenAndRegister(std::make_unique<HistoryProvider>(), plain_path, nullptr);
  if (err == ERR_SUCCESS) err = OpenTreeProviders(database_dir);
  if (err != ERR_SUCCESS) {
    // Leave nothing registered, so that a later start can begin afresh; the
    // start's own failure is the one to report.
    ShutdownContentFramework();
    return err;
  }
  return ERR_SUCCESS;
}

void ShutdownContentFramework() { GetContentResolver()->Cleanup(); }

std::string GetContentDirectory() {
  std::lock_guard<std::mutex> lock(g_directory_mutex);
  return g_content_directory;
}

}  // namespace qn
