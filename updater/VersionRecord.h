// The installed version, as the uninstaller and package tools read it: a
// small INI file beside the program, made by the installation. Its keys are
// "DisplayVersion" (the version) and "DisplayName" ("Mirabel " + version);
// other keys in it are kept.
#ifndef MIRABEL_UPDATER_VERSION_RECORD_H_
#define MIRABEL_UPDATER_VERSION_RECORD_H_

#include <string>

namespace mirabel {

inline constexpr char kVersionRecordFileName[] = "version.ini";

// Writes |version| into the record at |path| (replaced whole through a
// temporary file, so a failure leaves the old record). The record is never
// created: when no regular file exists at |path| nothing is written and the
// result is false, as it is when the file cannot be written.
bool RecordVersion(const std::string& path, const std::string& version);

}  // namespace mirabel

#endif  // MIRABEL_UPDATER_VERSION_RECORD_H_
