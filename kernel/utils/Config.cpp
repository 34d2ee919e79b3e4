/*
 * Keeps every setting in one heap-allocated Settings object built on first use. Text fields are
 * read and written as whole copies under the object's mutex through the member-pointer helpers Get
 * and Set. Ports and the sync interval are relaxed atomics, and the worker counts and version are
 * constants. Setting the account name, password or token suffix recomputes the token inside the
 * same critical section, and a new account name also brings a freshly derived cipher key.
 */
#include "kernel/utils/Config.h"

#include <atomic>

#include "kernel/platform/OsFileSystem.h"
#include "kernel/platform/OsMutex.h"
#include "kernel/platform/OsPlatform.h"
#include "kernel/utils/Cipher.h"
#include "kernel/utils/Log.h"
#include "kernel/utils/StringUtils.h"

namespace qn {

namespace {

struct Settings {
  OsMutex lock;
  std::string home_dir;
  std::string database_dir;
  std::string cache_dir;
  std::string device_name;
  std::string device_uuid;
  std::string account_name;
  std::string account_passwd;
  std::string account_key;
  std::string backup_root;
  std::string tree_root_prefix;
  std::string token;
  std::string token_suffix = kDefaultTokenSuffix;
  std::string report_host;
  std::string ca_cert;
  // 200 × 1024 × 1024 bytes, that is 200 MiB, until set_download_cache_volume replaces it.
  int64_t download_cache_volume = 209715200;
  // Read without the lock; each is one aligned word written whole.
  std::atomic<int> discover_port{8848};
  std::atomic<int> route_port{9527};
  std::atomic<int> data_port{9526};
  // The worker counts and the version are fixed, since no setter exists, so they are read without
  // the lock or atomics.
  const int refresh_worker_num = 1;
  const int sync_worker_num = 4;
  const int outer_worker_num = 2;
  const int inner_worker_num = 2;
  std::atomic<int> sync_interval{3600};
  const int version = 25;

  // The token is defined from the start, computed from the empty name and password and the default
  // suffix.
  Settings() { RecomputeToken(); }

  // Caller holds the lock.
  void RecomputeToken() { Sha1Hex(account_name + account_passwd + token_suffix, &token); }
};

Settings& S() {
  // As a function-local static, the settings object is constructed exactly once by the first call
  // from any thread.
  static Settings* settings = new Settings();  // never destroyed: used until exit
  return *settings;
}

// Copies the field while holding the lock, so a reader never sees a string that another thread has
// only half assigned.
std::string Get(const std::string Settings::*field) {
  Settings& s = S();
  MutexAuto guard(&s.lock);
  return s.*field;
}

void Set(std::string Settings::*field, const std::string& value) {
  Settings& s = S();
  MutexAuto guard(&s.lock);
  s.*field = value;
}

}  // namespace

std::string Config::home_dir() { return Get(&Settings::home_dir); }
std::string Config::database_dir() { return Get(&Settings::database_dir); }
std::string Config::cache_dir() { return Get(&Settings::cache_dir); }
std::string Config::device_name() { return Get(&Settings::device_name); }
std::string Config::device_uuid() { return Get(&Settings::device_uuid); }
std::string Config::account_name() { return Get(&Settings::account_name); }
std::string Config::account_passwd() { return Get(&Settings::account_passwd); }
std::string Config::account_key() { return Get(&Settings::account_key); }
std::string Config::token() { return Get(&Settings::token); }
std::string Config::token_suffix() { return Get(&Settings::token_suffix); }
std::string Config::backup_root() { return Get(&Settings::backup_root); }
std::string Config::tree_root_prefix() { return Get(&Settings::tree_root_prefix); }
std::string Config::report_host() { return Get(&Settings::report_host); }
std::string Config::ca_cert() { return Get(&Settings::ca_cert); }

// Relaxed loads read each port whole, but give no ordering against other settings.
int Config::discover_port() { return S().discover_port.load(std::memory_order_relaxed); }
int Config::route_port() { return S().route_port.load(std::memory_order_relaxed); }
int Config::data_port() { return S().data_port.load(std::memory_order_relaxed); }
int Config::refresh_worker_num() { return S().refresh_worker_num; }
int Config::sync_worker_num() { return S().sync_worker_num; }
int Config::outer_worker_num() { return S().outer_worker_num; }
int Config::inner_worker_num() { return S().inner_worker_num; }
int Config::sync_interval() { return S().sync_interval.load(std::memory_order_relaxed); }
int Config::version() { return S().version; }

int64_t Config::download_cache_volume() {
  Settings& s = S();
  MutexAuto guard(&s.lock);
  return s.download_cache_volume;
}

// All three paths change under one lock, so no reader sees a cache or database directory belonging
// to an older home. For example, "/data/qn" gives "/data/qn/Database" and "/data/qn/Cache".
void Config::SetHomeDir(const std::string& path) {
  Settings& s = S();
  MutexAuto guard(&s.lock);
  s.home_dir = path;
  s.database_dir = path + "/Database";
  s.cache_dir = path + "/Cache";
}

void Config::set_device_name(const std::string& name) { Set(&Settings::device_name, name); }
void Config::set_device_uuid(const std::string& uuid) { Set(&Settings::device_uuid, uuid); }

void Config::set_account_name(const std::string& name) {
  // Derived outside the lock; name, key and token change together below.
  std::string key = name.empty() ? std::string() : DeriveCipherKey(name.c_str());
  Settings& s = S();
  MutexAuto guard(&s.lock);
  s.account_name = name;
  s.account_key = key;
  s.RecomputeToken();
}

// Password and token change under one lock, so the token a reader sees never lags behind the
// password.
void Config::set_account_passwd(const std::string& passwd) {
  Settings& s = S();
  MutexAuto guard(&s.lock);
  s.account_passwd = passwd;
  s.RecomputeToken();
}

void Config::set_token_suffix(const std::string& suffix) {
  Settings& s = S();
  MutexAuto guard(&s.lock);
  s.token_suffix = suffix;
  s.RecomputeToken();
}

void Config::set_discover_port(int port) { S().discover_port.store(port, std::memory_order_relaxed); }
void Config::set_route_port(int port) { S().route_port.store(port, std::memory_order_relaxed); }
void Config::set_data_port(int port) { S().data_port.store(port, std::memory_order_relaxed); }
void Config::set_sync_interval(int seconds) {
  S().sync_interval.store(seconds, std::memory_order_relaxed);
}
void Config::set_backup_root(const std::string& path) { Set(&Settings::backup_root, path); }
void Config::set_tree_root_prefix(const std::string& prefix) {
  Set(&Settings::tree_root_prefix, prefix);
}
void Config::set_report_host(const std::string& host) { Set(&Settings::report_host, host); }
void Config::set_ca_cert(const std::string& der) { Set(&Settings::ca_cert, der); }

// Reading and replacing the value under one lock lets a caller restore exactly the value it
// displaced.
int64_t Config::set_download_cache_volume(int64_t bytes) {
  Settings& s = S();
  MutexAuto guard(&s.lock);
  int64_t previous = s.download_cache_volume;
  s.download_cache_volume = bytes;
  return previous;
}

err_t Config::CreateDirectories() {
  // The paths are copied under the lock and created outside it, so slow file system calls never
  // hold the settings lock.
  std::string dirs[3];
  {
    Settings& s = S();
    MutexAuto guard(&s.lock);
    dirs[0] = s.home_dir;
    dirs[1] = s.database_dir;
    dirs[2] = s.cache_dir;
  }
  // The home directory comes first. An empty path (SetHomeDir never called) or any failure stops
  // the loop at once, and directories made so far stay in place.
  for (const std::string& dir : dirs) {
    // Owner only, also for a directory that was already there.
    if (dir.empty() || OsCreateDirectory(dir, false) != 0 || OsSetFileAttributes(dir, 0700) != 0) {
      QN_LOG_ERROR("Create home_dir(%s) fail : %s", dir.c_str(), OsGetLastErrString());
      return ERR_GENERAL;
    }
  }
  return ERR_SUCCESS;
}

}  // namespace qn
