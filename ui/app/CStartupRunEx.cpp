/*
 * Writes, checks and removes the autostart desktop entry. Open must succeed first: it makes the
 * autostart folder and sets the flag that Set, Delete and IsSet test, and each of them returns
 * false without it. Set writes through QSaveFile, so a failed write or commit leaves any earlier
 * entry untouched.
 */
#include "ui/app/CStartupRunEx.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include "ui/app/CRegisterKey.h"
#include "ui/app/UiUtils.h"

namespace {

QString AutostartDir() { return mirabel::XdgConfigHome() + QStringLiteral("/autostart"); }

}  // namespace

CStartupRunEx::CStartupRunEx(const QString& program_path)
    : program_path_(program_path.isEmpty() ? mirabel::GetModulePath() : program_path) {}

QString CStartupRunEx::EntryPath() const { return AutostartDir() + QStringLiteral("/mirabel.desktop"); }

QString CStartupRunEx::ExecLine(const QString& program_path) {
  // Inside a quoted argument ", `, $ and \ take a backslash; the string
  // value then escapes each backslash once more; % is doubled.
  QString quoted;
  for (QChar c : program_path) {
    if (c == QLatin1Char('"') || c == QLatin1Char('`') || c == QLatin1Char('$') ||
        c == QLatin1Char('\\')) {
      quoted += QLatin1Char('\\');
    }
    if (c == QLatin1Char('%')) quoted += QLatin1Char('%');
    quoted += c;
  }
  // Example: /opt/a$b becomes /opt/a\$b in the loop and /opt/a\\$b here, giving "/opt/a\\$b"
  // -AutoRun; a path holding 50% gets 50%%.
  quoted.replace(QLatin1Char('\\'), QStringLiteral("\\\\"));
  return QStringLiteral("\"") + quoted + QStringLiteral("\" -AutoRun");
}

bool CStartupRunEx::Open() {
  opened_ = QDir().mkpath(AutostartDir());
  return opened_;
}

bool CStartupRunEx::Set() {
  if (!opened_ || program_path_.isEmpty()) return false;
  QSaveFile file(EntryPath());
  // A folder that cannot be written makes the open fail and Set return false.
  if (!file.open(QIODevice::WriteOnly)) return false;
  QByteArray text = "[Desktop Entry]\nType=Application\nName=Mirabel\nExec=" +
                    ExecLine(program_path_).toUtf8() +
                    "\nTerminal=false\nX-GNOME-Autostart-enabled=true\n";
  if (file.write(text) != text.size()) return false;
  return file.commit();
}

bool CStartupRunEx::Delete() {
  if (!opened_) return false;
  return QFile::remove(EntryPath());
}

bool CStartupRunEx::IsSet() {
  if (!opened_ || program_path_.isEmpty()) return false;
  QFile file(EntryPath());
  if (!file.open(QIODevice::ReadOnly)) return false;
  QByteArray expected = "Exec=" + ExecLine(program_path_).toUtf8();
  while (!file.atEnd()) {
    QByteArray line = file.readLine(4096);
    if (line.endsWith('\n')) line.chop(1);
    // Only the first Exec line decides. An entry without one, or one naming another path, counts
    // as not set.
    if (line.startsWith("Exec=")) return line == expected;
  }
  return false;
}
