/*
 * Keeps the program's options as unsigned numbers and texts under the "Setting/" group of an INI
 * file read through QSettings. The constructor makes the folder and file private and opens
 * QSettings; open_ gates every accessor, so after a failed open each getter returns its default
 * and each setter returns false. Every write syncs at once and then resets the file mode. The
 * typed getters choose between ReadDword, which stores a missing default, and PeekDword, which
 * never writes.
 */
#include "ui/app/CRegisterKey.h"

#include <sys/stat.h>

#include <QDir>
#include <QFile>
#include <QStringList>
#include <QVariant>

namespace mirabel {

// Only an absolute value counts: an unset, empty or relative XDG_CONFIG_HOME falls back to
// ".config" under the home folder.
QString XdgConfigHome() {
  QByteArray config = qgetenv("XDG_CONFIG_HOME");
  return config.startsWith('/') ? QString::fromLocal8Bit(config)
                                : QDir::homePath() + QStringLiteral("/.config");
}

QString ConfigDir() { return XdgConfigHome() + QStringLiteral("/mirabel"); }

QString OptionsFilePath() { return ConfigDir() + QStringLiteral("/mirabel.ini"); }

}  // namespace mirabel

namespace {

// Every accessor builds its key here, so "dwExit" is stored as "Setting/dwExit".
QString Key(const char* name) { return QStringLiteral("Setting/") + QLatin1String(name); }

// The defaults of the number options.
constexpr uint32_t kCheckFireWallDefault = 1;  // written when absent
constexpr uint32_t kAutoUpdateDefault = 0;     // not written
constexpr uint32_t kExitDefault = 2;           // ask (tray); not written
constexpr uint32_t kBallonTipDefault = 1;      // written when absent

}  // namespace

CRegisterKey::CRegisterKey() {
  QString dir = mirabel::ConfigDir();
  // mkpath also succeeds when the folder already exists; on failure settings_ stays null and open_
  // false, and the accessors check open_ before touching settings_.
  if (!QDir().mkpath(dir)) return;
  (void)chmod(QFile::encodeName(dir).constData(), 0700);  // ours: made or found just now
  QString path = mirabel::OptionsFilePath();
  // Create the file private before QSettings writes into it.
  QFile file(path);
  // An empty file is created only when none exists, so the owner-only mode is set before any
  // option is written; an existing file keeps its contents.
  if (!file.exists()) {
    if (!file.open(QIODevice::WriteOnly)) return;
    file.close();
  }
  if (!file.setPermissions(QFile::ReadOwner | QFile::WriteOwner)) return;
  settings_.reset(new QSettings(path, QSettings::IniFormat));
  // A file that QSettings cannot parse or cannot write leaves open_ false.
  open_ = settings_->status() == QSettings::NoError && settings_->isWritable();
}

CRegisterKey::~CRegisterKey() = default;

bool CRegisterKey::Flush() {
  settings_->sync();
  // QSettings replaces the file on write; keep it private.
  (void)QFile::setPermissions(mirabel::OptionsFilePath(), QFile::ReadOwner | QFile::WriteOwner);
  return settings_->status() == QSettings::NoError;
}

bool CRegisterKey::Contains(const char* name) { return open_ && settings_->contains(Key(name)); }

// A text such as "abc" fails toUInt and yields the default; a stored "7" returns 7 whatever the
// default is.
uint32_t CRegisterKey::PeekDword(const char* name, uint32_t default_value) {
  if (!open_) return default_value;
  QVariant value = settings_->value(Key(name));
  if (!value.isValid()) return default_value;
  bool ok = false;
  uint32_t number = value.toUInt(&ok);
  return ok ? number : default_value;
}

// With dwBallonTip absent, BalloonTips() writes 1 and returns true; a value that is present but
// cannot be parsed is returned as the default and is not rewritten.
uint32_t CRegisterKey::ReadDword(const char* name, uint32_t default_value) {
  if (!open_) return default_value;
  if (!settings_->contains(Key(name))) {
    (void)WriteDword(name, default_value);  // the default holds either way
    return default_value;
  }
  return PeekDword(name, default_value);
}

bool CRegisterKey::WriteDword(const char* name, uint32_t value) {
  if (!open_) return false;
  settings_->setValue(Key(name), value);
  return Flush();
}

// An unquoted "a,b" is parsed into the list ["a","b"], which the join turns back into "a,b".
bool CRegisterKey::ReadString(const char* name, QString* out) {
  if (!open_ || !settings_->contains(Key(name))) return false;
  const QVariant value = settings_->value(Key(name));
  // An unquoted text with commas comes back from the INI file as a list.
  *out = value.typeId() == QMetaType::QStringList ? value.toStringList().join(QLatin1Char(','))
                                                  : value.toString();
  return true;
}

bool CRegisterKey::WriteString(const char* name, const QString& value) {
  if (!open_) return false;
  settings_->setValue(Key(name), value);
  return Flush();
}

bool CRegisterKey::CheckFireWall() {
  return ReadDword(mirabel::kOptCheckFireWall, kCheckFireWallDefault) == 1;
}

bool CRegisterKey::SetCheckFireWall(bool on) {
  return WriteDword(mirabel::kOptCheckFireWall, on ? 1 : 0);
}

bool CRegisterKey::ReadVersion(QString* out) { return ReadString(mirabel::kOptVersion, out); }

bool CRegisterKey::WriteVersion(const QString& version) {
  return WriteString(mirabel::kOptVersion, version);
}

// Skips the write when 0 is already stored; a stored 1, another number or an absent key becomes 0.
bool CRegisterKey::ResetUpdateTip() {
  if (Contains(mirabel::kOptUpdateTip) && PeekDword(mirabel::kOptUpdateTip, 1) == 0) return true;
  return WriteDword(mirabel::kOptUpdateTip, 0);
}

// PeekDword leaves a missing value absent; a stored 2 reads as off, since only exactly 1 counts.
bool CRegisterKey::AutoUpdate() { return PeekDword(mirabel::kOptAutoUpdate, kAutoUpdateDefault) == 1; }

bool CRegisterKey::SetAutoUpdate(bool on) { return WriteDword(mirabel::kOptAutoUpdate, on ? 1 : 0); }

uint32_t CRegisterKey::ExitMode() { return PeekDword(mirabel::kOptExit, kExitDefault); }

bool CRegisterKey::SetExitMode(uint32_t mode) { return WriteDword(mirabel::kOptExit, mode); }

bool CRegisterKey::BalloonTips() { return ReadDword(mirabel::kOptBallonTip, kBallonTipDefault) != 0; }

bool CRegisterKey::SetBalloonTips(bool on) { return WriteDword(mirabel::kOptBallonTip, on ? 1 : 0); }
