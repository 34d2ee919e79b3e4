/*
 * Moves settings between the content database and the in-memory Config. LoadConfigFromContent
 * reads the local Device row and then every name/value row of the Config table. The Save functions
 * first write one row and then update Config only after the write succeeds, so a failed save
 * leaves memory unchanged. StoreConfigDefaults fills in values still missing. ClearDatabase
 * empties both providers and rebuilds a fresh local identity along with the local and placeholder
 * Device rows.
 */
#include "kernel/database/ConfigStore.h"

#include <stdlib.h>

#include <memory>

#include "kernel/database/ContentResolver.h"
#include "kernel/database/ContentUris.h"
#include "kernel/database/ContentValues.h"
#include "kernel/database/ICursor2.h"
#include "kernel/database/PlainConfig.h"
#include "kernel/database/Selection.h"
#include "kernel/platform/OsPlatform.h"
#include "kernel/utils/AbortRegistry.h"
#include "kernel/utils/Backup.h"
#include "kernel/utils/Config.h"
#include "kernel/utils/Log.h"
#include "kernel/utils/StringUtils.h"
#include "kernel/utils/SyncList.h"
#include "kernel/utils/TableCodes.h"
#include "kernel/utils/TreeHooks.h"

namespace qn {

const char kDefaultCaCert[] = "";

namespace {

// The decimal integer at the start of |text| (leading blanks and a sign
// allowed); 0 when there are no digits.
int LeadingInt(const char* text) {
  // Out-of-range values are clamped to the int range. For example, "8080x" gives 8080 and "abc"
  // gives 0; where long is 64-bit, "3000000000" gives 2147483647.
  long value = strtol(text, nullptr, 10);
  if (value > 0x7fffffffL) return 0x7fffffff;
  if (value < -0x7fffffffL - 1) return -0x7fffffff - 1;
  return static_cast<int>(value);
}

// Insert or replace of one Config row; the row id, or -1.
int SaveConfigText(const char* name, const std::string& value) {
  ContentValues values(2);
  values.PutString("name", name, false);
  values.PutString("value", value, false);
  // kConflictReplace replaces a conflicting row instead of failing, so saving a name a second time
  // overwrites the earlier value.
  return GetContentResolver()->Insert(kConfigUri, values, kConflictReplace);
}

// Sets one integer column of the local Device row; the changed row count.
int UpdateLocalDevice(const char* column, int value) {
  ContentValues values(1);
  values.PutInt(column, value);
  // Only the row whose id is LOCAL_DEVICE_ID matches, so callers treat any count other than 1 as
  // that row missing.
  Selection where("%s = %d", "id", static_cast<int>(TableDevice::LOCAL_DEVICE_ID));
  return GetContentResolver()->UpdateWithSelection(kDeviceUri, values, &where);
}

// Every local tree stops being watched and every tree database is closed
// and dropped. Stops at a watch that cannot be stopped.
err_t ReleaseAllTrees() {
  // Only trees in STATUS_NORMAL are released.
  Selection where("%s = %d", "status", TableTree::STATUS_NORMAL);
  const char* projection[] = {"uuid", "root", "device_id", "id"};
  std::unique_ptr<ICursor2> cursor(
      GetContentResolver()->QueryWithSelection(kTreeUri, projection, 4, &where, nullptr));
  while (cursor->MoveToNext()) {
    const char* uuid_text = cursor->GetString(0);
    const char* root_text = cursor->GetString(1);
    std::string uuid = uuid_text != nullptr ? uuid_text : "";
    std::string root = root_text != nullptr ? root_text : "";
    // Rows with device_id 0 get their watch removed. ERR_NOT_STARTUP is accepted, so a watcher
    // that is not running does not block the clear. Any other error returns at once, and later
    // trees are left untouched.
    if (cursor->GetInt(2) == 0) {
      err_t err = GetTreeWatcher()->DelWatch(root);
      if (err != ERR_SUCCESS && err != ERR_NOT_STARTUP) {
        QN_LOG_ERROR("DelWatchDir(%s) fail : %s", root.c_str(), ErrorText(err));
        return err;
      }
    }
    // A failed DelProvider only logs a warning, and the loop goes on to the next tree.
    if (!GetContentResolver()->DelProvider(GenTreeProviderAuthority(uuid), true)) {
      QN_LOG_WARN("DelProvider(%s) fail.", GenTreeProviderAuthority(uuid).c_str());
    }
  }
  return ERR_SUCCESS;
}

}  // namespace

err_t LoadConfigFromContent() {
  {
    Selection where("%s = %d", "id", static_cast<int>(TableDevice::LOCAL_DEVICE_ID));
    const char* projection[] = {"name", "uuid", "data_port", "route_port"};
    std::unique_ptr<ICursor2> cursor(
        GetContentResolver()->QueryWithSelection(kDeviceUri, projection, 4, &where, nullptr));
    // Without the local Device row this returns ERR_READ_CONFIG before the Config table is read,
    // and Config keeps whatever it held before.
    if (!cursor->MoveToNext()) return ERR_READ_CONFIG;
    const char* name = cursor->GetString(0);
    const char* uuid = cursor->GetString(1);
    Config::set_device_name(name != nullptr ? name : "");
    Config::set_device_uuid(uuid != nullptr ? uuid : "");
    Config::set_data_port(cursor->GetInt(2));
    Config::set_route_port(cursor->GetInt(3));
  }

  const char* projection[] = {"name", "value"};
  std::unique_ptr<ICursor2> cursor(
      GetContentResolver()->QueryWithSelection(kConfigUri, projection, 2, nullptr, nullptr));
  while (cursor->MoveToNext()) {
    const char* name_text = cursor->GetString(0);
    const char* value_text = cursor->GetString(1);
    // Rows with a null name are skipped, and a null value reads as "".
    if (name_text == nullptr) continue;
    const std::string name = name_text;
    const std::string value = value_text != nullptr ? value_text : "";
    if (name == "username") {
      Config::set_account_name(value);
    } else if (name == "discover_port") {
      // Port and interval text goes through LeadingInt, so a non-numeric value loads as 0.
      Config::set_discover_port(LeadingInt(value.c_str()));
    } else if (name == "sync_interval") {
      Config::set_sync_interval(LeadingInt(value.c_str()));
    } else if (name == "backup_root") {
      Config::set_backup_root(value);
    } else if (name == "tree_root_prefix") {
      Config::set_tree_root_prefix(value);
    } else if (name == "report_host") {
      Config::set_report_host(value);
    } else if (name == "cacert") {
      // The certificate is stored as Base64 text and decoded here. Names not listed above, such as
      // the "passwd" row written by SaveAccount, are ignored.
      Config::set_ca_cert(Base64Decode(value));
    }
  }
  return ERR_SUCCESS;
}

err_t StoreConfigDefaults(const std::string& default_report_host) {
  // These checks read the in-memory Config, so they reflect the store only after
  // LoadConfigFromContent. The first failing save returns its error, and any later default is not
  // written.
  if (Config::report_host().empty() && !default_report_host.empty()) {
    err_t err = SaveReportHost(default_report_host);
    if (err != ERR_SUCCESS) return err;
  }
  if (Config::ca_cert().empty() && kDefaultCaCert[0] != '\0') {
    err_t err = SaveCaCert(kDefaultCaCert);
    if (err != ERR_SUCCESS) return err;
  }
  return ERR_SUCCESS;
}

err_t SaveDiscoverPort(int port) {
  ContentValues values(2);
  values.PutString("name", "discover_port", false);
  values.PutInt("value", port);
  // The port is stored as an integer value in the row; loading parses it back with LeadingInt.
  if (GetContentResolver()->Insert(kConfigUri, values, kConflictReplace) < 0) {
    QN_LOG_ERROR("Save Discover port to Content fail");
    return ERR_CONTENT;
  }
  return ERR_SUCCESS;
}

err_t SaveRoutePort(int port) {
  // Exactly one changed row is required; 0 means the local Device row does not exist yet.
  if (UpdateLocalDevice("route_port", port) != 1) {
    QN_LOG_ERROR("Save Route port to Content fail");
    return ERR_CONTENT;
  }
  return ERR_SUCCESS;
}

err_t SaveDataPort(int port) {
  if (UpdateLocalDevice("data_port", port) != 1) {
    QN_LOG_ERROR("Save Data port to Content fail");
    return ERR_CONTENT;
  }
  return ERR_SUCCESS;
}

err_t SaveAccount(const std::string& username, const std::string& passwd) {
  std::string passwd_sha1;
  // The store keeps only the SHA-1 hex digest, while Config gets the plain password below.
  Sha1Hex(passwd, &passwd_sha1);
  ContentValues user(2);
  user.PutString("name", "username", false);
  user.PutString("value", username, false);
  ContentValues pass(2);
  pass.PutString("name", "passwd", false);
  pass.PutString("value", passwd_sha1, false);
  const ContentValues* rows[] = {&user, &pass};
  // Both rows go in one call, and anything other than 2 inserted rows counts as failure; Config is
  // then left unchanged.
  if (GetContentResolver()->BulkInsert(kConfigUri, rows, 2, kConflictReplace) != 2) {
    QN_LOG_ERROR(
        "Insert username and passwd into Provider fail. Maybe you have not initialized "
        "database.");
    return ERR_CONTENT;
  }
  Config::set_account_name(username);
  Config::set_account_passwd(passwd);
  return ERR_SUCCESS;
}

err_t SaveBackupRoot(const std::string& root) {
  // A row id of 0 or less from SaveConfigText counts as failure.
  if (SaveConfigText("backup_root", root) <= 0) {
    QN_LOG_ERROR("Insert Backup Root into Provider fail. Maybe you have not initialized database.");
    return ERR_CONTENT;
  }
  // Every device's backup folder is formed again under the new root.
  ContentValues values(1);
  values.PutString("backup_root", "", false);
  GetContentResolver()->UpdateWithSelection(kDeviceUri, values, nullptr);
  Config::set_backup_root(root);
  return ERR_SUCCESS;
}

err_t SaveTreeRootPrefix(const std::string& prefix) {
  if (SaveConfigText("tree_root_prefix", prefix) <= 0) {
    QN_LOG_ERROR(
        "Insert tree_root_prefix into Provider fail. Maybe you have not initialized database.");
    return ERR_CONTENT;
  }
  Config::set_tree_root_prefix(prefix);
  return ERR_SUCCESS;
}

err_t SaveReportHost(const std::string& host) {
  if (SaveConfigText("report_host", host) <= 0) {
    QN_LOG_ERROR(
        "Insert report_host(%s) into Provider fail. Maybe you have not initialize database.",
        host.c_str());
    return ERR_CONTENT;
  }
  Config::set_report_host(host);
  return ERR_SUCCESS;
}

err_t SaveCaCert(const std::string& text) {
  if (SaveConfigText("cacert", text) <= 0) {
    QN_LOG_ERROR("Insert ca_cert into provider fail. May be you have not Initialized database.");
    return ERR_CONTENT;
  }
  // The Base64 text is stored unchanged, and Config receives the decoded bytes, just as
  // LoadConfigFromContent does.
  Config::set_ca_cert(Base64Decode(text));
  return ERR_SUCCESS;
}

err_t SaveDeviceName(const std::string& name) {
  ContentValues values(1);
  values.PutString("name", name, false);
  Selection where("%s = %d", "id", static_cast<int>(TableDevice::LOCAL_DEVICE_ID));
  // A missing local row returns ERR_READ_CONFIG here rather than ERR_CONTENT.
  if (GetContentResolver()->UpdateWithSelection(kDeviceUri, values, &where) != 1) {
    QN_LOG_ERROR("Call SetDeviceName() before Initialize.");
    return ERR_READ_CONFIG;
  }
  Config::set_device_name(name);
  return ERR_SUCCESS;
}

err_t ClearDatabase() {
  // Order: abort handling is uninitialised and sync lists cleared, trees are released, both
  // providers cleared and the token put back, and only then is AbortInit called and a new identity
  // built.
  AbortUninit();
  ClearAllSyncLists();

  err_t err = ReleaseAllTrees();
  if (err != ERR_SUCCESS) return err;

  // The database token opens the encrypted database; it must outlive the
  // clearing of the plain database's tables.
  std::string token;
  // When the token key is absent, has_token stays false and nothing is put back after the clear.
  bool has_token = PlainConfig::GetValue(PlainConfig::kDatabaseTokenKey, &token) == ERR_SUCCESS;
  for (const Uri* uri : {&kContentProviderUri, &kPlainProviderUri}) {
    err = GetContentResolver()->Clear(*uri);
    if (err != ERR_SUCCESS) {
      QN_LOG_ERROR("Clear the database fail : %s", ErrorText(err));
      return err;
    }
  }
  // The token is written straight back through kMiscUri, so it survives the Clear of both
  // providers above.
  if (has_token) {
    ContentValues misc(2);
    misc.PutString("key", PlainConfig::kDatabaseTokenKey, false);
    misc.PutString("value", token, false);
    if (GetContentResolver()->Insert(kMiscUri, misc, kConflictReplace) < 0) {
      QN_LOG_ERROR("Keep the database token fail.");
      return ERR_CONTENT;
    }
  }

  AbortInit();

  std::string host_name;
  // The device gets a fresh name from the host name and a freshly generated uuid, replacing the
  // identity loaded earlier.
  OsGetHostname(&host_name);
  Config::set_device_name(host_name);
  std::string uuid;
  OsGenUuid(&uuid);
  Config::set_device_uuid(uuid);

  std::string backup_dir;
  // On Android and iOS no backup folder is made, and the local row is written without either
  // backup column.
  const bool mobile = kThisPlatform == kPlatformAndroid || kThisPlatform == kPlatformIos;
  if (!mobile) {
    err = MakeBackupRootPath(Config::device_name(), &backup_dir);
    if (err != ERR_SUCCESS) {
      QN_LOG_ERROR("CreateDeviceRootForBackup for Local Device fail: %s", ErrorText(err));
      return err;
    }
  }

  ContentValues local(11);
  local.PutInt("id", TableDevice::LOCAL_DEVICE_ID);
  const std::string device_name = Config::device_name();
  const std::string device_uuid = Config::device_uuid();
  local.PutString("name", device_name, false);
  local.PutString("uuid", device_uuid, false);
  local.PutInt("route_port", Config::route_port());
  local.PutInt("data_port", Config::data_port());
  local.PutInt("type", kThisPlatform);
  local.PutBool("is_mine", true);
  local.PutInt("status", TableDevice::STATUS_ONLINE);
  if (!mobile) {
    local.PutString("backup_dst_root", backup_dir, false);
    local.PutString("backup_root", backup_dir, false);
  }
  // The id is set explicitly, so success means the returned row id equals LOCAL_DEVICE_ID.
  if (GetContentResolver()->Insert(kDeviceUri, local, kConflictReplace) !=
      TableDevice::LOCAL_DEVICE_ID) {
    QN_LOG_ERROR("Insert Local Device into Database fail.");
    return ERR_READ_CONFIG;
  }

  ContentValues null_device(8);
  null_device.PutInt("id", TableDevice::NULL_DEVICE_ID);
  null_device.PutString("uuid", "NULL", false);
  null_device.PutString("name", "NULL", false);
  null_device.PutInt("data_port", 0);
  null_device.PutInt("route_port", 0);
  null_device.PutInt("status", TableDevice::STATUS_ONLINE);
  null_device.PutInt("type", kPlatformWindows);
  null_device.PutBool("is_mine", true);
  GetContentResolver()->Insert(kDeviceUri, null_device, kConflictReplace);
  // The row id of the placeholder is -1 like a failure: look for the row.
  Selection null_row("%s = %d", "id", static_cast<int>(TableDevice::NULL_DEVICE_ID));
  if (GetContentResolver()->QueryIntWithSelection(kDeviceUri, "id", 0, &null_row) !=
      TableDevice::NULL_DEVICE_ID) {
    QN_LOG_ERROR("Insert Null Device into Database fail.");
    return ERR_READ_CONFIG;
  }

  // Ends by writing the in-memory backup root into the now-empty Config table. SaveBackupRoot also
  // sets the backup_root column of every Device row to "", the local row written above included.
  return SaveBackupRoot(Config::backup_root());
}

}  // namespace qn
