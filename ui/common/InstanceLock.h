// Names shared by the desktop program and its updater.
//
// The desktop program runs once per application id and user: it holds a
// QLockFile at InstanceLockPath(app id) for as long as it runs. QLockFile
// writes the holder's process id in the file's first line; the updater reads
// it (QLockFile::getLockInfo) to find the running program it has to end, and
// trusts it only when /proc/<pid>/exe names the installed program.
//
// Both programs are installed side by side in one folder: kProgramFileName
// and kUpdaterFileName. The desktop program starts the updater with an
// argument vector {updater path, package path, version} (no shell, no
// quoting), so a package path with blanks passes whole.
//
// Header only, so that both programs use it without a library between them.
#ifndef MIRABEL_UI_COMMON_INSTANCE_LOCK_H_
#define MIRABEL_UI_COMMON_INSTANCE_LOCK_H_

#include <pwd.h>
#include <unistd.h>

#include <QStandardPaths>
#include <QString>
#include <string>
#include <vector>

namespace mirabel {

// The application id when the command line names none.
inline constexpr char kDefaultAppId[] = "mirabel";
// The installed programs, in one folder.
inline constexpr char kProgramFileName[] = "mirabel";
inline constexpr char kUpdaterFileName[] = "mirabel-update";

// The login name of the effective user; its decimal uid when the system
// knows no name for it.
inline std::string CurrentUserName() {
  uid_t uid = geteuid();
  long size = sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> buffer(size > 0 ? static_cast<size_t>(size) : 16384);
  struct passwd entry;
  struct passwd* found = nullptr;
  if (getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr &&
      found->pw_name != nullptr && found->pw_name[0] != '\0') {
    return found->pw_name;
  }
  return std::to_string(uid);
}

// "<app id>-AppMutex-<user>": one lock per application id and user.
inline std::string InstanceLockName(const std::string& app_id, const std::string& user) {
  return app_id + "-AppMutex-" + user;
}

// The lock file of |app_id| for the current user, in the user's runtime
// directory: $XDG_RUNTIME_DIR, or the private folder Qt falls back to when it
// is unset or not private (created 0700, owner checked). "" when there is no
// usable runtime directory.
inline std::string InstanceLockPath(const std::string& app_id = kDefaultAppId) {
  QString dir = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
  if (dir.isEmpty()) return std::string();
  return dir.toStdString() + "/" + InstanceLockName(app_id, CurrentUserName());
}

}  // namespace mirabel

#endif  // MIRABEL_UI_COMMON_INSTANCE_LOCK_H_
