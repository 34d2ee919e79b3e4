/*
 * Checks the text and lookup helpers from UiUtils against tables of inputs and expected results:
 * speed, size and remaining-time texts, Unix times turned into 100-nanosecond counts and date
 * texts, path tails and trimmed versions, local-tree lookups over a SyncInfo, and the folder
 * picker. Table tests stream the failing input after each check. The folder picker test drives the
 * dialog through a chooser hook on CQoFileDialog that stands in for the user and records where the
 * dialog opened.
 */
#include "ui/app/UiUtils.h"

#include <stdlib.h>
#include <time.h>

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "tests/ui/QtTestApp.h"
#include "tests/ui/app/AppTestEnv.h"
#include "ui/kit/CQoFileDialog.h"

namespace mirabel {
namespace {

TEST(UiUtilsTest, SpeedSizeAndRemainingTimeTexts) {
  struct SpeedCase { double value; const char* text; };
  // Each step up divides by 1024 and keeps one decimal, and TB is the last unit: 1536 gives
  // 1.5KB/s, and 2048 TB/s stays "2048.0TB/s" instead of moving to a larger unit.
  for (const SpeedCase& c : std::initializer_list<SpeedCase>{
           {0, "0.0B/s"}, {1023, "1023.0B/s"}, {1536, "1.5KB/s"}, {1048576, "1.0MB/s"},
           {1073741824.0, "1.0GB/s"}, {1099511627776.0, "1.0TB/s"},
           {1099511627776.0 * 2048, "2048.0TB/s"}}) {
    EXPECT_EQ(QString::fromLatin1(c.text), FormatSpeed(c.value)) << c.value;
  }
  struct SizeCase { int64_t value; const char* text; };
  // Below 1024 the count shows bare with no decimal, negatives included (-5 gives "-5B");
  // INT64_MAX over 2^40 is just under 2^23 and rounds to "8388608.0TB".
  for (const SizeCase& c : std::initializer_list<SizeCase>{
           {0, "0B"}, {1023, "1023B"}, {1024, "1.0KB"}, {-5, "-5B"}, {1572864, "1.5MB"},
           {int64_t{5} << 30, "5.0GB"}, {int64_t{3} << 40, "3.0TB"},
           // Beyond 32 bits and up to the largest count: still a TB text.
           {INT64_MAX, "8388608.0TB"}}) {
    EXPECT_EQ(QString::fromLatin1(c.text), FormatSize(c.value)) << c.value;
  }
  struct TimeCase { uint32_t value; const char* text; };
  // Under a minute shows seconds, under an hour minutes and seconds, and under a day hours and
  // minutes with the seconds dropped (86399 gives "23h59m"); a whole day or more gives the fixed
  // long-time text.
  for (const TimeCase& c : std::initializer_list<TimeCase>{
           {0, "0s"}, {59, "59s"}, {60, "1m0s"}, {3599, "59m59s"}, {3600, "1h0m"},
           {86399, "23h59m"}, {86400, "need for a long time"},
           {UINT32_MAX, "need for a long time"}}) {
    EXPECT_EQ(QString::fromLatin1(c.text), FormatRemainTime(c.value)) << c.value;
  }
  // From bytes and speed: the seconds stay within the 32-bit range.
  struct LeftCase { int64_t bytes; int64_t speed; const char* text; };
  for (const LeftCase& c : std::initializer_list<LeftCase>{
           {120, 2, "1m0s"}, {-10, 1, "0s"}, {INT64_MAX, 1, "need for a long time"}}) {
    EXPECT_EQ(QString::fromLatin1(c.text), FormatRemainTimeOf(c.bytes, c.speed)) << c.bytes;
  }
}

TEST(UiUtilsTest, TimesAreSixtyFourBit) {
  // Each second adds 10,000,000 to the count, as the step from 0 to 1 shows.
  EXPECT_EQ(116444736000000000ULL, UnixTimeToFileTime(0));
  EXPECT_EQ(116444736010000000ULL, UnixTimeToFileTime(1));
  // 2100-01-01 00:00:00 UTC lies past the 32-bit second count.
  const int64_t y2100 = 4102444800LL;
  // 4102444800 seconds times 10,000,000 is 41024448000000000, added to the value for 0.
  EXPECT_EQ(116444736000000000ULL + 41024448000000000ULL, UnixTimeToFileTime(y2100));
  // TZ is pinned to UTC and re-read so the expected date texts do not depend on the machine's
  // zone.
  setenv("TZ", "UTC", 1);
  tzset();
  EXPECT_EQ(QStringLiteral("2100-01-01 00:00:00"), FormatDateTime(y2100));
  // 2147483648 is one past INT32_MAX, the first second a 32-bit count cannot hold.
  EXPECT_EQ(QStringLiteral("2038-01-19 03:14:08"), FormatDateTime(2147483648LL));
  EXPECT_EQ(QStringLiteral("1970-01-01 00:00:00"), FormatDateTime(0));
}

TEST(UiUtilsTest, PathTailAndVersion) {
  struct Case { const char* in; const char* out; };
  // Only text after a last '/' counts as the tail: a trailing slash, no slash at all, or a
  // backslash as separator each give an empty text.
  for (const Case& c : std::initializer_list<Case>{
           {"/home/a/file.txt", "file.txt"}, {"/home/a/", ""}, {"file.txt", ""}, {"/", ""},
           {"a\\b", ""}}) {
    EXPECT_EQ(QString::fromLatin1(c.out), GetPathTail(QString::fromLatin1(c.in))) << c.in;
  }
  EXPECT_EQ(QStringLiteral("2.0.8"), VersionWithoutLastPart(QStringLiteral("2.0.8.0")));
  // A version with no dot gives a null QString.
  EXPECT_EQ(QString(), VersionWithoutLastPart(QStringLiteral("2")));
  // The running program's version: three numbers.
  EXPECT_EQ(2, GetAppVersion().count(QLatin1Char('.')));
  EXPECT_FALSE(GetModulePath().isEmpty());
}

TEST(UiUtilsTest, LocalTreeLookups) {
  qn::SyncInfo sync;
  // An empty tree list gives -1 and false from all three lookups.
  EXPECT_EQ(-1, GetLocalTreeId(sync));
  EXPECT_FALSE(HasLocalTree(sync));
  EXPECT_FALSE(IsLocalTreeEnabled(sync));
  qn::TreeInfo remote;
  remote.tree_id = 4;
  remote.is_enabled = true;
  sync.trees.push_back(remote);
  EXPECT_EQ(-1, GetLocalTreeId(sync)) << "all trees remote";
  EXPECT_FALSE(IsLocalTreeEnabled(sync));
  qn::TreeInfo local1, local2;
  local1.tree_id = 7;
  local1.is_local = true;
  local1.is_enabled = false;
  local2.tree_id = 9;
  local2.is_local = true;
  local2.is_enabled = true;
  sync.trees.push_back(local1);
  sync.trees.push_back(local2);
  // Tree 7 is returned although it is disabled, and IsLocalTreeEnabled is false although tree 9 is
  // enabled, so both follow the first local tree only.
  EXPECT_EQ(7, GetLocalTreeId(sync)) << "the first local tree";
  EXPECT_FALSE(IsLocalTreeEnabled(sync));
  EXPECT_TRUE(HasLocalTree(sync));
  // Without a kernel nothing is found.
  EXPECT_FALSE(IsSyncTreeRoot(nullptr, QStringLiteral("/x")));
  EXPECT_EQ(-1, GetSyncFirstTreeId(nullptr, 1));
}

// The folder picker opens in the home folder, then where the user chose last;
// a cancel, or a choice that is no folder, gives nothing.
TEST(UiUtilsTest, FolderPickerOpensAtHomeThenWhereTheUserChoseLast) {
  // The Qt application must exist before the dialog is built, and the environment supplies the
  // home folder the picker first opens in.
  qn::test::QtTestApp();
  qn::test::AppTestEnv env;
  const QString home = QString::fromStdString(env / "home");
  const QString chosen = QString::fromStdString(env / "chosen");
  // The chosen folder must exist; the "missing" path used later is never created.
  ASSERT_EQ(0, mkdir(chosen.toUtf8().constData(), 0700));
  QString opened_in, title;
  QStringList answer{chosen};
  // The hook replaces running the dialog: it records where the dialog opened and its title, and
  // returns whatever answer holds at that moment, since answer is captured by reference.
  CQoFileDialog::SetChooser([&](CQoFileDialog& dialog) {
    opened_in = dialog.directory().absolutePath();
    title = dialog.windowTitle();
    return answer;
  });
  EXPECT_EQ(chosen, BrowseForFolder(nullptr));
  EXPECT_EQ(home, opened_in);
  EXPECT_EQ(QStringLiteral("Please select a folder:"), title);

  // An empty answer is a cancel; the dialog still opened in the last chosen folder, so a cancel
  // does not reset it.
  answer.clear();
  EXPECT_EQ(QString(), BrowseForFolder(nullptr));
  EXPECT_EQ(chosen, opened_in);
  // A path that exists as no folder is refused, and the remembered folder stays the earlier
  // choice.
  answer = QStringList{QString::fromStdString(env / "missing")};
  EXPECT_EQ(QString(), BrowseForFolder(nullptr));
  EXPECT_EQ(chosen, opened_in);
  // The hook captures this test's locals, so it is cleared before they go away.
  CQoFileDialog::SetChooser(nullptr);
}

}  // namespace
}  // namespace mirabel
