// The kernel's process-wide settings: where its data lives, who this device
// is, which account it belongs to, its ports and worker counts. One object per
// process; every accessor is static and takes the object's lock.
#ifndef QN_UTILS_CONFIG_H_
#define QN_UTILS_CONFIG_H_

#include <stdint.h>

#include <string>

#include "kernel/utils/ErrorCode.h"

namespace qn {

// The kernel's release text.
constexpr const char kKernelRelease[] = "2.0.8";

// Default of the fixed text that every device appends to the account name and
// password before it hashes them into the account token. All devices of the
// system must use the same value.
constexpr const char kDefaultTokenSuffix[] = "qnTk25";

// The application id used when the host passes none.
constexpr const char kDefaultAppId[] = "mirabel";

class Config {
 public:
  // Text settings; each returns a copy taken under the lock.
  static std::string home_dir();
  static std::string database_dir();
  static std::string cache_dir();
  static std::string device_name();
  static std::string device_uuid();
  static std::string account_name();
  static std::string account_passwd();
  // The 16-byte cipher key derived from the account name; empty while no
  // account name is set, so that nothing can be encrypted without an account.
  static std::string account_key();
  // Lowercase hex SHA-1 of account name + password + token suffix.
  static std::string token();
  static std::string token_suffix();
  static std::string backup_root();
  static std::string tree_root_prefix();
  static std::string report_host();
  static std::string ca_cert();

  static int discover_port();
  static int route_port();
  static int data_port();
  static int refresh_worker_num();
  static int sync_worker_num();
  static int outer_worker_num();
  static int inner_worker_num();
  static int sync_interval();
  static int version();
  static int64_t download_cache_volume();

  // home_dir = path, database_dir = path + "/Database", cache_dir = path +
  // "/Cache", joined as they stand.
  static void SetHomeDir(const std::string& path);
  static void set_device_name(const std::string& name);
  static void set_device_uuid(const std::string& uuid);
  // Also replaces the account key and recomputes the token.
  static void set_account_name(const std::string& name);
  // Also recomputes the token.
  static void set_account_passwd(const std::string& passwd);
  // Also recomputes the token.
  static void set_token_suffix(const std::string& suffix);
  static void set_discover_port(int port);
  static void set_route_port(int port);
  static void set_data_port(int port);
  static void set_sync_interval(int seconds);
  static void set_backup_root(const std::string& path);
  static void set_tree_root_prefix(const std::string& prefix);
  static void set_report_host(const std::string& host);
  static void set_ca_cert(const std::string& der);
  // Returns the previous value.
  static int64_t set_download_cache_volume(int64_t bytes);

  // Creates the home, database and cache directories (and missing parents)
  // and gives the three mode 0700, also when they existed. ERR_SUCCESS, or
  // ERR_GENERAL after logging "Create home_dir(%s) fail : %s".
  static err_t CreateDirectories();

 private:
  Config() = delete;
};

}  // namespace qn

#endif  // QN_UTILS_CONFIG_H_
