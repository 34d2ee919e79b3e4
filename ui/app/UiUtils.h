// Small helpers that the windows of the desktop program share: the texts of
// speeds, sizes and remaining times, time conversion, the program's path and
// version, the last component of a path, the folder picker, and questions
// about the kernel's syncs. All run on the interface thread.
//
// The text helpers return their text by value, cut to the length the list
// columns were made for (speed 19, size 29 characters).
#ifndef MIRABEL_UI_APP_UI_UTILS_H_
#define MIRABEL_UI_APP_UI_UTILS_H_

#include <stdint.h>

#include <functional>

#include <QString>

#include "kernel/IQuorelKernel.h"

class QWidget;

namespace mirabel {

// Windows-style file time (100 ns steps since 1601-01-01 UTC) of a Unix time
// in seconds; every 64-bit second count up to the range of the result.
uint64_t UnixTimeToFileTime(int64_t unix_seconds);
// Local date and time of a Unix time in seconds as "yyyy-MM-dd hh:mm:ss";
// dates after 2038 included.
QString FormatDateTime(int64_t unix_seconds);

// "%.1lfB/s", "KB/s", "MB/s", "GB/s", then "TB/s" however large.
QString FormatSpeed(double bytes_per_second);
// Below 1024 (negative included) "<n>B"; then "%.1lf" with KB, MB, GB, TB.
QString FormatSize(int64_t bytes);
// "59s", "1m0s", "23h59m"; a day or more "need for a long time".
QString FormatRemainTime(uint32_t seconds);
// FormatRemainTime of the time |bytes| take at |speed| (above 0) bytes a
// second, the seconds kept within 0 and UINT32_MAX.
QString FormatRemainTimeOf(int64_t bytes, int64_t speed);

// The text after the last "/" of |path|; "" when there is none or the path
// ends with "/".
QString GetPathTail(const QString& path);

// The running program's full path ("" when it cannot be read).
QString GetModulePath();
// The product version built into the program, four numbers ("2.0.8.0").
QString GetProductVersionString();
// |product_version| without its last part ("2.0.8.0" -> "2.0.8"); "" when it
// holds no ".".
QString VersionWithoutLastPart(const QString& product_version);
// The running program's version as the options store it ("2.0.8").
QString GetAppVersion();

// Asks the user for an existing folder (CQoFileDialog, opening in the folder
// chosen last or the home folder); "" when cancelled or when the choice is
// not a directory.
QString BrowseForFolder(QWidget* owner);

// Opens the local file |path| with the program the desktop associates with
// its type: "xdg-open" (found on PATH) is started with the argument vector
// {"xdg-open", path}, never through a shell, so no character of the name is
// interpreted; the file's mode bits are left as they are. Only an absolute
// path of an existing regular file is opened. False when nothing was
// started. When "xdg-open" ends without having opened the file (it knows no
// program for it, or the program failed), |not_opened|, if given, runs
// afterwards on this thread; it is not waited for here.
bool OpenWithDesktop(const QString& path, std::function<void()> not_opened = {});
// The same for a folder: an absolute path of an existing directory is handed
// to "xdg-open" the same way. False when nothing was started.
bool OpenFolderWithDesktop(const QString& path);

// Questions about the kernel's syncs. |kernel| is the one the application
// started; a null kernel answers false / -1.
bool IsSyncTreeRoot(qn::IQuorelKernel* kernel, const QString& path);
bool FindSyncInfo(qn::IQuorelKernel* kernel, int sync_id, qn::SyncInfo* out);
bool SyncHasLocalTree(qn::IQuorelKernel* kernel, int sync_id);
bool HasLocalTree(const qn::SyncInfo& info);
bool IsLocalSyncCreator(qn::IQuorelKernel* kernel, int sync_id);
bool IsLocalTreeEnabled(const qn::SyncInfo& info);
int GetLocalTreeId(const qn::SyncInfo& info);
int GetSyncFirstTreeId(qn::IQuorelKernel* kernel, int sync_id);

}  // namespace mirabel

#endif  // MIRABEL_UI_APP_UI_UTILS_H_
