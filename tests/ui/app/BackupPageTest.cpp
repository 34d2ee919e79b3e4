// The backup page: its rows for both sides of a backup, the backups it may
// destroy, and failed commands shown.
#include <QApplication>
#include <gtest/gtest.h>

#include "tests/ui/QtTestApp.h"
#include "tests/ui/app/AppTestEnv.h"
#include "tests/ui/app/FakeKernel.h"
#include "tests/ui/app/RecordingOpener.h"
#include "ui/app/CPage1.h"
#include "ui/app/KernelEvent.h"
#include "ui/kit/CQoListBackup.h"

namespace qn {
namespace test {
namespace {

// Local trees get device id 0 and remote trees get their tree id plus 100, so Tree(11, ..., false)
// lies on device 111.
TreeInfo Tree(int id, const std::string& root, const std::string& device, bool local,
              bool online = true) {
  TreeInfo t;
  t.tree_id = id;
  t.tree_root = root;
  t.device.device_id = local ? 0 : id + 100;
  t.device.device_name = device;
  t.device.is_online = online;
  t.is_local = local;
  t.is_enabled = true;
  return t;
}

// last_sync starts at -1; rows of such a backup show the "has not backed up" texts until a time is
// set.
BackupInfo Backup(int id, const TreeInfo& src, std::vector<TreeInfo> targets) {
  BackupInfo b;
  b.backup_id = id;
  b.last_sync = -1;
  b.src_tree = src;
  b.target_trees = std::move(targets);
  return b;
}

class BackupPageTest : public ::testing::Test {
 protected:
  // The page uses the fake kernel and records every dialog, menu and message through the opener.
  BackupPageTest() : page_(&kernel_, &opener_) { QtTestApp(); }
  void Show() {
    page_.resize(848, 458);
    page_.show();
  }
  // sendEvent delivers the event synchronously, so the page has handled it by the time Send
  // returns.
  void Send(int code, long long id) {
    KernelEvent event(code, id);
    QApplication::sendEvent(&page_, &event);
  }

  // Members are built in declaration order, before the constructor body runs. env_ therefore
  // redirects HOME and the XDG folders first, and app_ creates the Qt application before the page_
  // widget exists.
  AppTestEnv env_;
  struct AppFirst {
    AppFirst() { QtTestApp(); }
  } app_;
  FakeKernel kernel_;
  RecordingOpener opener_;
  CPage1 page_;
};

// Backup 1 has a local source and three destinations, giving rows 0 to 2, one per destination.
// Backup 2 has a remote source and gets one row, row 3, for its local destination only;
// destination 22 on "other" gets no row. That makes 4 rows.
TEST_F(BackupPageTest, ListsSourceRowsPerDestinationAndLocalDestinations) {
  kernel_.backups = {
      Backup(1, Tree(10, "/home/u/Work", "me", true),
             {Tree(11, "/b/Work", "nas", false), Tree(12, "/c/Work", "pc", false, false),
              Tree(13, "/d/Work", "tv", false)}),
      Backup(2, Tree(20, "/x/Music", "laptop", false),
             {Tree(21, "/bk/Music", "me", true), Tree(22, "/o/Music", "other", false)})};
  Show();
  CQoListBackup* list = page_.GetList();
  ASSERT_EQ(4, list->GetItemCount());
  for (int row = 0; row < 3; ++row) EXPECT_EQ(QStringLiteral("Work"), list->GetItemText(row, 0));
  // Column 1 shows the remote side's folder name and device. For row 1 that is destination /c/Work
  // on pc; for row 3 it is the source /x/Music on laptop.
  EXPECT_EQ(QStringLiteral("Work\npc"), list->GetItemText(1, 1));
  EXPECT_EQ(QStringLiteral("Local folder has not backed up to remote"), list->GetItemText(0, 2));
  EXPECT_EQ(QStringLiteral("Open"), list->GetItemText(0, 3));
  EXPECT_EQ(QStringLiteral("Music"), list->GetItemText(3, 0));
  EXPECT_EQ(QStringLiteral("Music\nlaptop"), list->GetItemText(3, 1));
  EXPECT_EQ(QStringLiteral("Remote folder has not backed up to local"), list->GetItemText(3, 2));
  // FindRow takes the local tree first and the remote tree second, whichever side is the source:
  // (21, 20) finds row 3.
  EXPECT_EQ(1, page_.FindRow(10, 12));
  EXPECT_EQ(3, page_.FindRow(21, 20));

  // A finish puts the last-backup text into every row of that backup.
  kernel_.backups[0].last_sync = 1700000000;
  // The timer runs from the sync's start until its finish.
  Send(KernelEvent::kSyncStarted, 1);
  EXPECT_TRUE(page_.IsTimerRunning());
  Send(KernelEvent::kSyncFinished, 1);
  EXPECT_FALSE(page_.IsTimerRunning());
  // Row 2, destination 13, gets the text even though it is not the row that sync events name.
  EXPECT_TRUE(list->GetItemText(2, 2).startsWith(QStringLiteral("last backup: ")));

  // The menu of a destination row has no "Backup once".
  page_.ShowRowMenu(3, QPoint());
  page_.ShowRowMenu(0, QPoint());
  ASSERT_EQ(2u, opener_.menus.size());
  EXPECT_EQ((std::vector<int>{1185, 1186}), opener_.menus[0]);
  EXPECT_EQ((std::vector<int>{1187, 1185, 1186}), opener_.menus[1]);
}

TEST_F(BackupPageTest, ABackupLeftWithoutDestinationGoesUnlessACreateCommandIsMakingIt) {
  kernel_.backups = {Backup(1, Tree(10, "/a/Work", "me", true), {Tree(11, "/b/Work", "nas", false)}),
                     Backup(3, Tree(30, "/x/Music", "laptop", false), {})};
  Show();
  ASSERT_EQ(1, page_.GetList()->GetItemCount());

  // The user deletes the last destination: the backup has no row left, and goes.
  opener_.message_answer = 1001;
  page_.SetCurrentRow(0);
  // Acts on the current row 0, whose destination is tree 11.
  page_.OnMenuCommand(CPage1::kCmdDelete);
  ASSERT_TRUE(kernel_.Called("DelBackupTarget 11"));
  // The fake kernel does not change its own list, so the test removes the destination and sends
  // kListChanged to make the page rebuild.
  kernel_.backups[0].target_trees.clear();
  Send(KernelEvent::kListChanged, 0);
  EXPECT_EQ(0, page_.GetList()->GetItemCount());
  // Backup 1 has a local source and has lost its last destination, so the page destroys it on the
  // rebuild.
  EXPECT_TRUE(kernel_.Called("DestroyBackup 1"));
  // Another device's source is not this device's to destroy.
  EXPECT_FALSE(kernel_.Called("DestroyBackup 3"));

  // While a create command runs, the backup its wizard made has no
  // destination yet, and nothing without one goes; a cancelled command's
  // backup goes at the rebuild that ends it.
  kernel_.backups.erase(kernel_.backups.begin());
  kernel_.backups.push_back(Backup(4, Tree(40, "/old", "me", true), {}));
  kernel_.calls.clear();
  opener_.during_dialog = [this] {
    // At the first call the list holds backups 3 and 4, so backup 2 is added only once, however
    // often the callback runs.
    if (kernel_.backups.size() == 2) kernel_.backups.push_back(Backup(2, Tree(20, "/b", "me", true), {}));
    Send(KernelEvent::kListChanged, 0);
    EXPECT_FALSE(kernel_.CalledPrefix("DestroyBackup"));
  };
  page_.OnCreateBackup();
  // The default dialog answer ends the command without a created backup. The rebuild at its end
  // then destroys both local-source backups that lack a destination.
  EXPECT_TRUE(kernel_.Called("DestroyBackup 2"));
  EXPECT_TRUE(kernel_.Called("DestroyBackup 4"));

  // A created backup is spared only until the list shows its destination:
  // deleting that destination later lets it go like any other.
  kernel_.backups = {Backup(5, Tree(50, "/c", "me", true), {})};
  kernel_.calls.clear();
  // The wizard reports backup 5 as made. It is spared while it has no destination, and destroyed
  // once a destination it had is removed again.
  opener_.dialog_answer = 1;
  opener_.created.backup_id = 5;
  opener_.during_dialog = nullptr;
  page_.OnCreateBackup();
  Send(KernelEvent::kListChanged, 0);
  EXPECT_FALSE(kernel_.CalledPrefix("DestroyBackup"));
  kernel_.backups[0].target_trees = {Tree(51, "/d", "nas", false)};
  Send(KernelEvent::kListChanged, 0);
  kernel_.backups[0].target_trees.clear();
  Send(KernelEvent::kListChanged, 0);
  EXPECT_TRUE(kernel_.Called("DestroyBackup 5"));
}

// Backup 7 stays without a destination in the kernel's list throughout, and rebuilds run while
// each dialog is open. It must still not be destroyed.
TEST_F(BackupPageTest, ANewBackupSurvivesAStaleListAndItsPreferencesComeFromTheWizard) {
  Show();
  opener_.dialog_answer = 1;
  opener_.created.backup_id = 7;
  opener_.created.source_path = QStringLiteral("/home/u/Photos");
  opener_.created.source_tree_id = 70;
  opener_.created.destination_root = QStringLiteral("/bk/Photos");
  opener_.created.destination_tree_id = 71;
  opener_.created.destination_device_label = QStringLiteral("nas");
  // The kernel's list has not caught up with the new destination yet, and it
  // is rebuilt while the wizard and while the preferences are open.
  opener_.during_dialog = [this] {
    if (kernel_.backups.empty()) kernel_.backups.push_back(Backup(7, Tree(70, "/home/u/Photos", "me", true), {}));
    Send(KernelEvent::kListChanged, 0);
  };
  page_.OnCreateBackup();
  Send(KernelEvent::kListChanged, 0);
  EXPECT_FALSE(kernel_.CalledPrefix("DestroyBackup"));

  // Exactly one preferences dialog follows the wizard. Its paths, devices and tree ids come from
  // the wizard's created fields, because the kernel's list lacks the destination.
  ASSERT_EQ(1u, opener_.prefs.size());
  const BackupPrefsInput& in = opener_.prefs[0];
  EXPECT_EQ(QStringLiteral("Backup successful\xFF01"), in.title);
  EXPECT_EQ(QString(), in.status_text);
  EXPECT_EQ(QStringLiteral("/home/u/Photos"), in.src_path);
  EXPECT_EQ(QStringLiteral("Local Device"), in.src_device);
  EXPECT_EQ(QStringLiteral("/bk/Photos"), in.dst_path);
  EXPECT_EQ(QStringLiteral("nas"), in.dst_device);
  EXPECT_EQ(70, in.local_tree_id);
  EXPECT_EQ(71, in.remote_tree_id);
  EXPECT_TRUE(in.way_editable);
  EXPECT_FALSE(in.folder_changeable);
}

TEST_F(BackupPageTest, PreferencesOpenThePairOfTheChosenRow) {
  BackupInfo source_here = Backup(1, Tree(10, "/home/u/Work", "me", true),
                                  {Tree(11, "/b/Work", "nas", false), Tree(12, "/c/Work", "pc", false)});
  source_here.last_sync = 1700000000;
  kernel_.backups = {source_here,
                     Backup(2, Tree(20, "/x/Music", "laptop", false), {Tree(21, "/bk/Music", "me", true)})};
  // Keyed by the (local, remote) tree pair. The first value is what the preferences dialog
  // receives as sync_mode.
  kernel_.modes[{10, 12}] = {1, -1};
  kernel_.modes[{21, 20}] = {0, -1};
  Show();
  struct Case {
    int row;
    const char* src_device;
    const char* dst_path;
    const char* dst_device;
    int local, remote, mode;
    bool source_here;
    bool last_backup;
  } cases[] = {{1, "Local Device", "/c/Work", "pc", 10, 12, 1, true, true},
               {2, "laptop", "/bk/Music", "Local Device", 21, 20, 0, false, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.row);
    opener_.prefs.clear();
    page_.SetCurrentRow(c.row);
    page_.OnMenuCommand(CPage1::kCmdPreferences);
    ASSERT_EQ(1u, opener_.prefs.size());
    const BackupPrefsInput& in = opener_.prefs[0];
    EXPECT_EQ(QString::fromLatin1(c.src_device), in.src_device);
    EXPECT_EQ(QString::fromLatin1(c.dst_path), in.dst_path);
    EXPECT_EQ(QString::fromLatin1(c.dst_device), in.dst_device);
    EXPECT_EQ(c.local, in.local_tree_id);
    EXPECT_EQ(c.remote, in.remote_tree_id);
    EXPECT_EQ(c.mode, in.sync_mode);
    // A source on this device makes the way editable and the source local; otherwise the folder
    // can be changed and the destination is local.
    EXPECT_EQ(c.source_here, in.way_editable);
    EXPECT_EQ(c.source_here, in.src_local);
    EXPECT_EQ(!c.source_here, in.folder_changeable);
    EXPECT_EQ(!c.source_here, in.dst_local);
    EXPECT_TRUE(in.title.isEmpty());
    if (c.last_backup) {
      // Backup 1 shows BackupText of its last sync. Backup 2 was never synced and shows the remote
      // text.
      EXPECT_EQ(CPage1::BackupText(1700000000), in.status_text);
    } else {
      EXPECT_EQ(QStringLiteral("Remote folder has not backed up to local"), in.status_text);
    }
  }
}

TEST_F(BackupPageTest, FailedCommandsAreShown) {
  kernel_.backups = {Backup(1, Tree(10, "/a/Src", "me", true), {Tree(11, "/b/Src", "nas", false)})};
  Show();
  opener_.message_answer = 1001;
  struct Case {
    int command;
    const char* failing;
    const char* call;
  } cases[] = {{CPage1::kCmdBackupOnce, "SyncOnce", "SyncOnce 1"},
               {CPage1::kCmdDelete, "DelBackupTarget", "DelBackupTarget 11"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.call);
    // Replaced each case, so only the current command's kernel call returns ERR_TIMEOUT.
    kernel_.fail = {{c.failing, ERR_TIMEOUT}};
    opener_.messages.clear();
    page_.SetCurrentRow(0);
    page_.OnMenuCommand(c.command);
    EXPECT_TRUE(kernel_.Called(c.call));
    // The page still makes the call, and shows ErrorText of the returned error as its latest
    // message.
    EXPECT_EQ(QString::fromUtf8(ErrorText(ERR_TIMEOUT)), opener_.messages.last());
  }
}

}  // namespace
}  // namespace test
}  // namespace qn
