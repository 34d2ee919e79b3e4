// The settings kept in the encrypted database: the local device's row of
// the Device table (id 0) and the name/value rows of the Config table.
// Every saver stores first and changes the in-memory settings only after
// the store succeeded.
#ifndef QN_DATABASE_CONFIG_STORE_H_
#define QN_DATABASE_CONFIG_STORE_H_

#include <string>

#include "kernel/utils/ErrorCode.h"

namespace qn {

// The reporting service's CA certificate (base64 of the DER bytes) stored at
// start when none is set. None is built in: it is empty, so nothing is
// stored until it is set.
extern const char kDefaultCaCert[];

// Fills the settings from the local Device row and the Config rows.
// ERR_READ_CONFIG (nothing changed) when there is no local Device row.
err_t LoadConfigFromContent();
// Stores |default_report_host| and the default CA certificate when the
// settings have none and the default is not empty; the first failure is
// returned.
err_t StoreConfigDefaults(const std::string& default_report_host);

// Each ERR_CONTENT when the store fails, unless said otherwise.
err_t SaveDiscoverPort(int port);  // the caller sets discover_port
err_t SaveRoutePort(int port);     // the caller sets route_port
err_t SaveDataPort(int port);      // the caller sets data_port
// Stores the account name and the SHA-1 text of the password.
err_t SaveAccount(const std::string& username, const std::string& passwd);
// Also empties the backup folder of every device, so that they are formed
// again under the new root.
err_t SaveBackupRoot(const std::string& root);
err_t SaveTreeRootPrefix(const std::string& prefix);
err_t SaveReportHost(const std::string& host);
// |text| is base64; the settings get the decoded bytes.
err_t SaveCaCert(const std::string& text);
// ERR_READ_CONFIG when there is no local Device row.
err_t SaveDeviceName(const std::string& name);

// Empties both databases for a new account and gives this device a new
// identity (name from the host name, new uuid) with its Device rows 0 and
// -1. The database token in the plain database is kept, so that the
// encrypted database opens again at the next start.
err_t ClearDatabase();

}  // namespace qn

#endif  // QN_DATABASE_CONFIG_STORE_H_
