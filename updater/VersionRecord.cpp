/*
 * Sets the two display keys of an existing INI record through QSettings, refusing a symlink or
 * anything but a regular file.
 */
#include "updater/VersionRecord.h"

#include <QFileInfo>
#include <QSettings>
#include <QString>

namespace mirabel {

bool RecordVersion(const std::string& path, const std::string& version) {
  QString file = QString::fromStdString(path);
  QFileInfo info(file);
  if (info.isSymLink() || !info.isFile()) return false;
  QSettings record(file, QSettings::IniFormat);
  if (record.status() != QSettings::NoError) return false;
  QString text = QString::fromStdString(version);
  record.setValue("DisplayVersion", text);
  record.setValue("DisplayName", QStringLiteral("Mirabel ") + text);
  // sync writes the file now, so the status checked after it reports how the write went.
  record.sync();
  return record.status() == QSettings::NoError;
}

}  // namespace mirabel
