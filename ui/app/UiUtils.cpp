/*
 * Implements the desktop program's shared helpers. The size and speed texts share Scaled, which
 * divides by 1024 until the value fits a unit, and Cut, which trims the text to its column width.
 * Most sync questions fetch the kernel's whole sync list with QuerySyncInfo and search it, so each
 * call costs one kernel query. GetSyncFirstTreeId instead asks for one sync by id. Opening with
 * the desktop starts "xdg-open", either detached or as a watched QProcess whose exit status
 * decides whether the caller's callback runs.
 */
#include "ui/app/UiUtils.h"

#include <limits.h>
#include <unistd.h>

#include <utility>

#include <QDateTime>
#include <QFileInfo>
#include <QObject>
#include <QProcess>
#include <QStringList>
#include <QTimeZone>

#include "ui/kit/CQoFileDialog.h"
#include "ui/kit/QoLook.h"

#ifndef MIRABEL_PRODUCT_VERSION
#define MIRABEL_PRODUCT_VERSION "0.0.0.0"
#endif

namespace mirabel {
namespace {

// Longest texts the list columns show.
constexpr int kSpeedTextMax = 19;
constexpr int kSizeTextMax = 29;

QString Cut(const QString& text, int max) { return text.left(max); }

// value scaled by 1024 until it is below 1024 or the last unit is reached.
QString Scaled(double value, const char* const units[], int count) {
  int unit = 0;
  // Testing unit + 1 < count keeps the index inside units, so past the last unit the number just
  // grows. For example, 2048 B/s gives "2.0KB/s", and 3 * 1024^5 B/s stays at "3072.0TB/s".
  while (value >= 1024 && unit + 1 < count) {
    value /= 1024;
    ++unit;
  }
  return QString::asprintf("%.1lf%s", value, units[unit]);
}

}  // namespace

uint64_t UnixTimeToFileTime(int64_t unix_seconds) {
  // 116444736000000000 is the number of 100 ns steps from 1601-01-01 to 1970-01-01, so 0 seconds
  // gives exactly that value.
  return static_cast<uint64_t>(unix_seconds * 10000000LL + 116444736000000000LL);
}

QString FormatDateTime(int64_t unix_seconds) {
  QDateTime time = QDateTime::fromSecsSinceEpoch(unix_seconds, Qt::LocalTime);
  return time.toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"));
}

QString FormatSpeed(double bytes_per_second) {
  static const char* const kUnits[] = {"B/s", "KB/s", "MB/s", "GB/s", "TB/s"};
  return Cut(Scaled(bytes_per_second, kUnits, 5), kSpeedTextMax);
}

QString FormatSize(int64_t bytes) {
  // Below 1 KB the byte count is shown whole. From 1024 on it is first turned into KB, so 1536
  // gives "1.5KB".
  if (bytes < 1024) return Cut(QString::number(bytes) + QStringLiteral("B"), kSizeTextMax);
  static const char* const kUnits[] = {"KB", "MB", "GB", "TB"};
  return Cut(Scaled(static_cast<double>(bytes) / 1024.0, kUnits, 4), kSizeTextMax);
}

QString FormatRemainTime(uint32_t seconds) {
  // For example, 3725 s is past an hour, so it becomes 62 minutes and gives "1h2m". 86400 s is
  // 1440 minutes, past 1439, so a day or more gives the long-time text.
  if (seconds <= 59) return QString::asprintf("%us", seconds);
  if (seconds <= 3599) return QString::asprintf("%um%us", seconds / 60, seconds % 60);
  uint32_t minutes = seconds / 60;
  if (minutes > 1439) return QStringLiteral("need for a long time");
  return QString::asprintf("%uh%um", minutes / 60, minutes % 60);
}

QString FormatRemainTimeOf(int64_t bytes, int64_t speed) {
  int64_t seconds = bytes / speed;
  // The clamps keep a negative result, or one too large for uint32_t, from wrapping in the cast
  // below.
  if (seconds < 0) seconds = 0;
  if (seconds > static_cast<int64_t>(UINT32_MAX)) seconds = UINT32_MAX;
  return FormatRemainTime(static_cast<uint32_t>(seconds));
}

QString GetPathTail(const QString& path) {
  int slash = path.lastIndexOf(QLatin1Char('/'));
  // A path without "/" has no tail here, even a bare name such as "a.txt".
  if (slash < 0) return QString();
  return path.mid(slash + 1);
}

QString GetModulePath() {
  char buffer[PATH_MAX];
  // readlink does not terminate its result, so only the n bytes it returned are used, and one byte
  // of the buffer is left spare.
  ssize_t n = readlink("/proc/self/exe", buffer, sizeof(buffer) - 1);
  if (n <= 0) return QString();
  return QString::fromLocal8Bit(buffer, static_cast<int>(n));
}

QString GetProductVersionString() { return QStringLiteral(MIRABEL_PRODUCT_VERSION); }

QString VersionWithoutLastPart(const QString& product_version) {
  int dot = product_version.lastIndexOf(QLatin1Char('.'));
  if (dot < 0) return QString();
  return product_version.left(dot);
}

QString GetAppVersion() { return VersionWithoutLastPart(GetProductVersionString()); }

QString BrowseForFolder(QWidget* owner) {
  CQoFileDialog dialog(CQoFileDialog::kPickFolder, QString(), QString(), QString(), owner);
  dialog.setWindowTitle(QStringLiteral("Please select a folder:"));
  if (dialog.DoModal() != qolook::kIdOk) return QString();
  const QString chosen = dialog.GetFolderPath();
  if (chosen.isEmpty() || !QFileInfo(chosen).isDir()) return QString();
  return chosen;
}

namespace {

// How long the start of "xdg-open" (a fork and exec) may take.
constexpr int kXdgOpenStartMs = 5000;

// Starts "xdg-open" (found on PATH) detached, with {"xdg-open", path} as its
// argument vector: no shell, in a session of its own, never waited for.
bool SpawnXdgOpen(const QString& path) {
  return QProcess::startDetached(QStringLiteral("xdg-open"), QStringList{path});
}

// The same argument vector, as a child whose end is watched: a status other
// than 0 ("xdg-open" found no program, or the program failed) runs
// |not_opened|. The process object lives until the child ends.
bool SpawnWatchedXdgOpen(const QString& path, std::function<void()> not_opened) {
  auto* process = new QProcess();
  process->setProgram(QStringLiteral("xdg-open"));
  process->setArguments(QStringList{path});
  process->setStandardInputFile(QProcess::nullDevice());
  process->setStandardOutputFile(QProcess::nullDevice());
  process->setStandardErrorFile(QProcess::nullDevice());
  // The handler has the process as its context, so it runs on this thread. It deletes the process
  // through deleteLater because it runs inside that process's own signal.
  QObject::connect(process, &QProcess::finished, process,
                   [process, not_opened](int code, QProcess::ExitStatus status) {
                     if (status != QProcess::NormalExit || code != 0) not_opened();
                     process->deleteLater();
                   });
  process->start();
  // A child that never starts emits no finished signal, so the object is deleted here and
  // not_opened does not run.
  if (!process->waitForStarted(kXdgOpenStartMs)) {
    delete process;
    return false;
  }
  return true;
}

}  // namespace

bool OpenWithDesktop(const QString& path, std::function<void()> not_opened) {
  const QFileInfo info(path);
  if (!path.startsWith(QLatin1Char('/')) || !info.isFile()) return false;
  // The watched form is used only when there is a callback, since only it learns the child's exit
  // status.
  if (not_opened) return SpawnWatchedXdgOpen(path, std::move(not_opened));
  return SpawnXdgOpen(path);
}

bool OpenFolderWithDesktop(const QString& path) {
  if (!path.startsWith(QLatin1Char('/')) || !QFileInfo(path).isDir()) return false;
  return SpawnXdgOpen(path);
}

bool IsSyncTreeRoot(qn::IQuorelKernel* kernel, const QString& path) {
  if (kernel == nullptr) return false;
  std::vector<qn::SyncInfo> syncs;
  // A failed query answers false, the same as finding no match.
  if (kernel->QuerySyncInfo(&syncs) != qn::ERR_SUCCESS) return false;
  for (const qn::SyncInfo& sync : syncs) {
    for (const qn::TreeInfo& tree : sync.trees) {
      // Paths are compared as exact strings, so a trailing "/" or another spelling of the same
      // folder does not match.
      if (tree.is_local && QString::fromStdString(tree.tree_root) == path) return true;
    }
  }
  return false;
}

bool FindSyncInfo(qn::IQuorelKernel* kernel, int sync_id, qn::SyncInfo* out) {
  if (kernel == nullptr) return false;
  std::vector<qn::SyncInfo> syncs;
  if (kernel->QuerySyncInfo(&syncs) != qn::ERR_SUCCESS) return false;
  for (const qn::SyncInfo& sync : syncs) {
    if (sync.sync_id == sync_id) {
      *out = sync;
      return true;
    }
  }
  return false;
}

bool HasLocalTree(const qn::SyncInfo& info) { return GetLocalTreeId(info) != -1; }

bool SyncHasLocalTree(qn::IQuorelKernel* kernel, int sync_id) {
  qn::SyncInfo info;
  return FindSyncInfo(kernel, sync_id, &info) && HasLocalTree(info);
}

bool IsLocalSyncCreator(qn::IQuorelKernel* kernel, int sync_id) {
  qn::SyncInfo info;
  // A creator device id of 0 marks a sync created on this device, the same test SyncLines uses.
  return FindSyncInfo(kernel, sync_id, &info) && info.creator.device_id == 0;
}

bool IsLocalTreeEnabled(const qn::SyncInfo& info) {
  for (const qn::TreeInfo& tree : info.trees) {
    // The first local tree decides. With no local tree, the sync counts as not enabled.
    if (tree.is_local) return tree.is_enabled;
  }
  return false;
}

int GetLocalTreeId(const qn::SyncInfo& info) {
  for (const qn::TreeInfo& tree : info.trees) {
    if (tree.is_local) return tree.tree_id;
  }
  // -1 is the no-local-tree answer that HasLocalTree tests for.
  return -1;
}

int GetSyncFirstTreeId(qn::IQuorelKernel* kernel, int sync_id) {
  if (kernel == nullptr) return -1;
  qn::SyncInfo info;
  // An unknown id leaves the record empty, which has no local tree.
  (void)kernel->QuerySyncInfo(sync_id, &info);
  // The result is the local tree's id, or -1 when the sync has none.
  return GetLocalTreeId(info);
}

}  // namespace mirabel
