// The sync page against a kernel stand-in: a sync made through the page's own
// command appears after the kernel's list event and follows its start and
// finish events; failed calls the user started are shown; the row menu.
#include <set>

#include <QApplication>
#include <QHeaderView>
#include <QDir>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include "tests/platform/TempDir.h"
#include "tests/ui/QtTestApp.h"
#include "tests/ui/SkinTrace.h"
#include "tests/ui/app/AppTestEnv.h"
#include "tests/ui/app/FakeKernel.h"
#include "tests/ui/app/RecordingOpener.h"
#include "ui/app/CPage0.h"
#include "ui/app/CSyncLocal.h"
#include "ui/app/DialogMessage.h"
#include "ui/kit/CQoButton.h"
#include "ui/kit/CQoEdit.h"
#include "ui/app/KernelEvent.h"
#include "ui/kit/CQoListSync.h"

namespace qn {
namespace test {
namespace {

// Members are built in declaration order. |app_| therefore creates the application before
// |kernel_|, |opener_| and the |page_| widget; the constructor body's QtTestApp call runs too late
// for that.
class SyncPageTest : public ::testing::Test {
 protected:
  SyncPageTest() : page_(&kernel_, &opener_) {
    QtTestApp();
    // Gives the page a fixed size and shows it, so visibility and painting checks see a laid-out
    // widget.
    page_.resize(848, 458);
    page_.show();
  }

  // sendEvent delivers at once, so the page has handled the event when Send returns. |id| is a
  // sync id, or 0 for list events.
  void Send(int code, long long id) {
    KernelEvent event(code, id);
    QApplication::sendEvent(&page_, &event);
  }
  CQoListSync* list() { return page_.GetList(); }

  AppTestEnv env_;
  struct AppFirst {
    AppFirst() { QtTestApp(); }
  } app_;
  FakeKernel kernel_;
  RecordingOpener opener_;
  CPage0 page_;
};

TEST_F(SyncPageTest, SyncCreatedFromAFolderIsListedAndFollowsItsEvents) {
  TempDir dir;
  const std::string folder = dir / "Photos";
  ASSERT_TRUE(QDir().mkpath(QString::fromStdString(folder)));
  opener_.folder = QString::fromStdString(folder);
  EXPECT_EQ(0, list()->GetItemCount());

  page_.OnAddSync();
  // The fake kernel numbers sync 1 first and its tree 2, so the favorite names tree 2 with root
  // "/".
  EXPECT_TRUE(kernel_.Called("CreateSync Photos"));
  EXPECT_TRUE(kernel_.Called("CreateTree 1 " + folder));
  EXPECT_TRUE(kernel_.Called("AddFavorite 2 /"));
  EXPECT_TRUE(opener_.messages.isEmpty());
  // The page leaves its list to the kernel's event.
  EXPECT_EQ(0, list()->GetItemCount());

  Send(KernelEvent::kListChanged, 0);
  ASSERT_EQ(1, list()->GetItemCount());
  // FindRow maps a sync id to its row index.
  EXPECT_EQ(0, page_.FindRow(1));
  EXPECT_EQ(QStringLiteral("Photos\nCreator"), list()->GetItemText(0, 0));
  // A new sync with only its local tree shows this status and offers Share.
  EXPECT_EQ(QStringLiteral("No remote sync folders"), list()->GetItemText(0, 2));
  EXPECT_EQ(QStringLiteral("Share"), list()->GetItemText(0, 3));
  EXPECT_TRUE(list()->isVisible());

  // Two starts, one finish: still syncing; the second finish ends it.
  Send(KernelEvent::kSyncStarted, 1);
  // The page counts starts per sync, so each start needs its own finish before the row leaves
  // kSpeeds.
  Send(KernelEvent::kSyncStarted, 1);
  EXPECT_EQ(CQoListSync::kSpeeds, list()->GetRowState(0));
  EXPECT_TRUE(page_.IsTimerRunning(CPage0::kTimerTransfer));
  // Setting last_sync to the present before the finishes makes the status read "Last sync now".
  kernel_.syncs[0].last_sync = time(nullptr);
  Send(KernelEvent::kSyncFinished, 1);
  EXPECT_EQ(CQoListSync::kSpeeds, list()->GetRowState(0));
  Send(KernelEvent::kSyncFinished, 1);
  EXPECT_EQ(CQoListSync::kPlain, list()->GetRowState(0));
  EXPECT_EQ(QStringLiteral("Last sync now"), list()->GetItemText(0, 2));
  EXPECT_FALSE(page_.IsTimerRunning(CPage0::kTimerTransfer));

  // A scan shows as scanning; a rename alone does not rebuild the list.
  Send(KernelEvent::kIndexingStarted, 1);
  // A running scan shows as the kToolTip row state.
  EXPECT_EQ(CQoListSync::kToolTip, list()->GetRowState(0));
  Send(KernelEvent::kIndexingFinished, 1);
  EXPECT_EQ(CQoListSync::kPlain, list()->GetRowState(0));
  kernel_.syncs[0].sync_name = "Renamed";
  Send(KernelEvent::kListChanged, 0);
  EXPECT_EQ(QStringLiteral("Photos\nCreator"), list()->GetItemText(0, 0));
}

TEST_F(SyncPageTest, FailuresOfAddingASyncAreShown) {
  TempDir dir;
  const std::string folder = dir / "Docs";
  ASSERT_TRUE(QDir().mkpath(QString::fromStdString(folder)));
  // Each case fails exactly one kernel call and clears the syncs, so OnAddSync starts from an
  // empty kernel and must produce exactly one message.
  struct Case {
    const char* failing;
    err_t err;
    const char* message;
  } cases[] = {
      {"CreateSync", ERR_SYNC_EXIST, "The sync name already exist"},
      {"CreateSync", ERR_SQLITE, "Unknow Error"},
      {"CreateTree", ERR_DIR_NOENT, "Path not exist"},
      {"CreateTree", ERR_TREE_EXIST, "The folder is already synced"},
      {"CreateTree", ERR_SQLITE, "Unknow Error"},
      {"AddFavorite", ERR_SQLITE, nullptr},  // the kernel's own text
  };
  for (const Case& c : cases) {
    // Labels any failure with the call name and the error number.
    SCOPED_TRACE(std::string(c.failing) + " " + std::to_string(c.err));
    kernel_.fail.clear();
    kernel_.fail[c.failing] = c.err;
    kernel_.syncs.clear();
    opener_.messages.clear();
    // The folder the opener hands to OnAddSync; it is reset because the loop clears the opener's
    // state.
    opener_.folder = QString::fromStdString(folder);
    page_.OnAddSync();
    ASSERT_EQ(1, opener_.messages.size());
    // A null message selects the kernel's own ErrorText for the code, which is what an AddFavorite
    // failure shows.
    const QString expected = c.message != nullptr ? QString::fromLatin1(c.message)
                                                  : QString::fromUtf8(ErrorText(c.err));
    EXPECT_EQ(expected, opener_.messages[0]);
  }
  // A sync whose tree could not be made stays in the kernel without a row.
  kernel_.syncs.clear();
  // When CreateTree fails, the sync that CreateSync made stays in the kernel, and the page shows
  // no row for a sync without a tree.
  kernel_.fail = {{"CreateTree", ERR_SQLITE}};
  page_.OnAddSync();
  Send(KernelEvent::kListChanged, 0);
  EXPECT_EQ(1u, kernel_.syncs.size());
  EXPECT_EQ(0, list()->GetItemCount());
}

TEST_F(SyncPageTest, AFolderThatIsAlreadySyncedOrMissingMakesNothing) {
  TempDir dir;
  const std::string folder = dir / "A";
  ASSERT_TRUE(QDir().mkpath(QString::fromStdString(folder)));
  opener_.folder = QString::fromStdString(folder);
  // The first add creates the sync; adding the same folder again is refused by the page before
  // CreateSync.
  page_.OnAddSync();
  ASSERT_TRUE(kernel_.CalledPrefix("CreateSync"));
  kernel_.calls.clear();
  page_.OnAddSync();
  EXPECT_EQ(QStringList{QStringLiteral("The folder is already synced")}, opener_.messages);
  EXPECT_FALSE(kernel_.CalledPrefix("CreateSync"));
  opener_.messages.clear();
  // An empty path and a missing folder both make nothing and show no message, unlike an already
  // synced folder.
  for (const QString& path : {QString(), QString::fromStdString(dir / "missing")}) {
    opener_.folder = path;
    page_.OnAddSync();
  }
  EXPECT_FALSE(kernel_.CalledPrefix("CreateSync"));
  EXPECT_TRUE(opener_.messages.isEmpty());
}

// Builds sync |id| with remote tree id*10+1 and, when |local|, local tree id*10 under /tmp/s<id>.
// For example, sync 2 gets trees 21 and 20, which is why the menu calls name tree 20. A last_sync
// of -1 gives an empty last-sync text.
SyncInfo MakeSync(int id, bool created_here, bool is_share, bool local, int perm = 3) {
  SyncInfo s;
  s.sync_id = id;
  s.sync_name = "s" + std::to_string(id);
  s.sync_perm = perm;
  s.last_sync = -1;
  s.is_share = is_share;
  s.creator.device_id = created_here ? 0 : 7;
  s.creator.device_name = "laptop";
  TreeInfo remote;
  remote.tree_id = id * 10 + 1;
  remote.device.device_id = 7;
  remote.device.is_mine = true;
  s.trees.push_back(remote);
  if (local) {
    TreeInfo t;
    t.tree_id = id * 10;
    t.tree_root = "/tmp/s" + std::to_string(id);
    t.is_local = true;
    t.is_enabled = true;
    s.trees.push_back(t);
  }
  return s;
}

TEST_F(SyncPageTest, RowsGroupsTextsAndMenus) {
  kernel_.syncs = {MakeSync(1, false, false, false), MakeSync(2, true, false, true),
                   MakeSync(3, false, true, true, 1), MakeSync(4, false, false, true, 4)};
  // Gives sync 4 a second copy of its remote tree.
  kernel_.syncs[3].trees.push_back(kernel_.syncs[3].trees[0]);
  // Syncs with a local tree are listed first in kernel order (2, 3, 4), then sync 1, which has
  // only a remote tree.
  page_.OnRefreshList();
  ASSERT_EQ(4, list()->GetItemCount());
  // Syncs with a local tree first, in the kernel's order.
  EXPECT_EQ(0, page_.FindRow(2));
  EXPECT_EQ(1, page_.FindRow(3));
  EXPECT_EQ(2, page_.FindRow(4));
  EXPECT_EQ(3, page_.FindRow(1));
  EXPECT_EQ(QStringLiteral("s3\nRead Only"), list()->GetItemText(1, 0));
  EXPECT_EQ(QStringLiteral("Open"), list()->GetItemText(1, 3));
  EXPECT_EQ(QStringLiteral("1 device"), list()->GetItemText(1, 1));
  EXPECT_EQ(QStringLiteral("Different sync token"), list()->GetItemText(2, 2));
  EXPECT_EQ(QStringLiteral("Delete"), list()->GetItemText(2, 3));
  EXPECT_TRUE(list()->IsRowInError(2));
  EXPECT_EQ(QStringLiteral("Create by laptop"), list()->GetItemText(3, 2));
  EXPECT_EQ(QStringLiteral("Sync"), list()->GetItemText(3, 3));
  // An error row ignores start events.
  Send(KernelEvent::kSyncStarted, 4);
  EXPECT_TRUE(list()->IsRowInError(2));
  // A row's folder icon stands in the name column, the device image in the
  // device column.
  {
    // Records each skin image drawn during the repaint. columns_of maps the centre of each drawing
    // made on the viewport to the column under it.
    SkinTrace trace;
    trace.Repaint(list());
    auto columns_of = [&](unsigned id) {
      std::set<int> columns;
      for (const SkinTrace::Drawing& d : trace.drawings()) {
        if (d.id == id && d.device == list()->viewport()) {
          columns.insert(list()->header()->logicalIndexAt(d.rect.center().x()));
        }
      }
      return columns;
    };
    EXPECT_EQ(std::set<int>{0}, columns_of(449));
    EXPECT_EQ(std::set<int>{0}, columns_of(450));
    EXPECT_EQ(std::set<int>{1}, columns_of(452));
  }

  using V = std::vector<int>;
  // MenuCommands is static and depends on the sync alone. The lists are compared whole; for
  // example, sync 2 and sync 5 differ only in their creator, and their lists differ only in the
  // last command.
  EXPECT_EQ((V{1198, 1188, 1192, 1191}), CPage0::MenuCommands(kernel_.syncs[1]));
  EXPECT_EQ((V{1198, 1188, 1192, 1190}), CPage0::MenuCommands(MakeSync(5, false, false, true)));
  EXPECT_EQ((V{1197, 1192}), CPage0::MenuCommands(kernel_.syncs[0]));
  EXPECT_EQ((V{1198, 1188, 1191}), CPage0::MenuCommands(kernel_.syncs[2]));
  EXPECT_EQ((V{1197, 1191}), CPage0::MenuCommands(MakeSync(6, false, true, false)));
}

TEST_F(SyncPageTest, FailedMenuCommandsAreShownWithTheKernelsText) {
  kernel_.syncs = {MakeSync(2, true, false, true)};
  page_.OnRefreshList();
  struct Case {
    int command;
    const char* failing;
    const char* call;
  } cases[] = {{CPage0::kCmdSyncOnce, "SyncOnce", "SyncOnce 2"},
               {CPage0::kCmdPause, "DisableSync", "DisableSync 20"},
               {CPage0::kCmdDisconnect, "DestroyTree", "DestroyTree 20"}};
  // Confirmations are answered with 1001, so each command goes on to its kernel call.
  opener_.message_answer = 1001;  // Yes to the confirmations
  for (const Case& c : cases) {
    SCOPED_TRACE(c.call);
    // Only the command's own call fails, with ERR_SQLITE.
    kernel_.fail = {{c.failing, ERR_SQLITE}};
    kernel_.calls.clear();
    opener_.messages.clear();
    // Set before each command, since OnMenuCommand acts on the current sync.
    page_.SetCurrentSyncId(2);
    page_.OnMenuCommand(c.command);
    // SyncOnce takes the sync id; pause and disconnect take the local tree id, 20.
    EXPECT_TRUE(kernel_.Called(c.call));
    ASSERT_FALSE(opener_.messages.isEmpty());
    // Checks the last message, since any confirmation asked before the call is recorded first. The
    // kernel's text only has to appear within it.
    EXPECT_TRUE(opener_.messages.last().contains(QString::fromUtf8(ErrorText(ERR_SQLITE))));
  }
  // Delete on a row in error deletes at once; its failure shows the page's text.
  kernel_.fail = {{"DestroySync", ERR_SYNC_NOENT}};
  opener_.messages.clear();
  page_.DeleteSync(2);
  EXPECT_EQ(QStringList{QStringLiteral("The sync relationship doesn't exist")}, opener_.messages);
  // Nothing happens without a current sync.
  kernel_.calls.clear();
  page_.SetCurrentSyncId(-1);
  page_.OnMenuCommand(CPage0::kCmdSyncOnce);
  EXPECT_TRUE(kernel_.calls.empty());
}

TEST_F(SyncPageTest, SyncOnceButtonSkipsSingleTreeAndRemoteOnlySyncs) {
  // Sync 1 keeps only its local tree and sync 3 only a remote one; only sync 2, with both, gets
  // SyncOnce.
  SyncInfo lone = MakeSync(1, true, false, true);
  lone.trees.erase(lone.trees.begin());  // only the local tree
  kernel_.syncs = {lone, MakeSync(2, true, false, true), MakeSync(3, false, false, false)};
  page_.OnSyncOnce();
  // Compared whole, so the button makes no other kernel call.
  EXPECT_EQ(std::vector<std::string>{"SyncOnce 2"}, kernel_.calls);
}

TEST_F(SyncPageTest, CellClicksActByColumnAndRowState) {
  // Sync 4 with permission 5 is shown as a row in error.
  kernel_.syncs = {MakeSync(2, true, false, true), MakeSync(4, false, false, true, 5)};
  page_.OnRefreshList();
  ASSERT_EQ(0, page_.FindRow(2));
  ASSERT_EQ(1, page_.FindRow(4));
  QRect device_cell;
  ASSERT_TRUE(list()->GetCellRect(1, 1, &device_cell));
  // |inside| is 10 px into the device cell and |beyond| is 95 px, just past the 90 px that
  // respond.
  const QPoint inside(device_cell.left() + 10, device_cell.center().y());
  const QPoint beyond(device_cell.left() + 95, device_cell.center().y());

  // Device cell: only its first 90 px, even on a row in error.
  page_.OnListClick(1, 1, beyond);
  EXPECT_TRUE(opener_.dialogs.empty());
  page_.OnListClick(1, 1, inside);
  ASSERT_EQ(1u, opener_.dialogs.size());
  EXPECT_EQ(CDialogOpener::kDeviceManage, opener_.dialogs[0].first);
  // The click also makes the row's sync current.
  EXPECT_EQ(4, page_.current_sync_id());
  // A row in error: status and menu cells do nothing, the action cell deletes at once.
  page_.OnListClick(1, 2, inside);
  page_.OnListClick(1, 4, inside);
  EXPECT_EQ(1u, opener_.dialogs.size());
  EXPECT_TRUE(opener_.menus.empty());
  page_.OnListClick(1, 3, inside);
  // No message is recorded, so the delete ran without a confirmation.
  EXPECT_TRUE(kernel_.Called("DestroySync 4"));
  EXPECT_TRUE(opener_.messages.isEmpty());
  // A sync created here: the action cell shares it, the status cell shows its
  // transfers, the menu cell opens its menu; a click outside the rows clears.
  page_.OnListClick(0, 3, inside);
  page_.OnListClick(0, 2, inside);
  page_.OnListClick(0, 4, inside);
  EXPECT_EQ(CDialogOpener::kShare, opener_.dialogs[1].first);
  // The transfer list is opened for tree 20, sync 2's local tree, not for the sync id.
  EXPECT_EQ(std::make_pair(CDialogOpener::kTransferList, 20LL), opener_.dialogs[2]);
  EXPECT_EQ((std::vector<int>{1198, 1188, 1192, 1191}), opener_.menus.back());
  EXPECT_EQ(2, page_.current_sync_id());
  // Row -1 is a click outside the rows.
  page_.OnListClick(-1, 0, inside);
  EXPECT_EQ(-1, page_.current_sync_id());
  // A double click opens the local folder.
  page_.OnListDblClick(0);
  // The double click opens the root of the sync's local tree.
  EXPECT_EQ(QStringList{QStringLiteral("/tmp/s2")}, opener_.opened_folders);
}

TEST_F(SyncPageTest, AFolderNoProgramCouldOpenIsNotCalledMissing) {
  TempDir folder;
  kernel_.syncs = {MakeSync(2, true, false, true), MakeSync(3, true, false, true)};
  kernel_.syncs[0].trees.back().tree_root = folder.path();
  kernel_.syncs[1].trees.back().tree_root = folder / "gone";
  page_.OnRefreshList();
  // Every open now fails. The page then tells the two apart: an existing folder gets the "No
  // program could open" text, and a missing one gets "Path not exist".
  opener_.open_folder_answer = false;
  page_.OnListDblClick(page_.FindRow(2));
  page_.OnListDblClick(page_.FindRow(3));
  EXPECT_EQ((QStringList{QString::fromStdString("No program could open the folder " + folder.path()),
                         QStringLiteral("Path not exist")}),
            opener_.messages);
}

TEST(SyncPageTextTest, TransferAndScanTexts) {
  TreeStatus status;
  // A status with nothing to transfer gives an empty text.
  EXPECT_EQ(QString(), CPage0::TransferText(status));
  status.num_file_to_upload = 2;
  status.num_byte_to_upload = 2048;
  status.speed_upload = 0;
  const QString upload = CPage0::TransferText(status);
  EXPECT_TRUE(upload.startsWith(QStringLiteral("-u "))) << upload.toStdString();
  EXPECT_TRUE(upload.endsWith(QStringLiteral(" . 0"))) << upload.toStdString();
  status.num_byte_to_download = 4096;
  status.speed_download = 1024;
  const QString both = CPage0::TransferText(status);
  // The download part is appended after the unchanged upload text.
  EXPECT_TRUE(both.startsWith(upload + QStringLiteral("-d "))) << both.toStdString();
}

TEST(SyncPageTextTest, LastSyncTexts) {
  // A fixed present keeps every case repeatable. For example, now-90 is 90 s, which reads as 1
  // minute, and now-7200 is 2 hours.
  const int64_t now = 1700000000;
  struct Case {
    int64_t t;
    const char* text;
  } cases[] = {{-1, ""},
               {now - 10, "Last sync now"},
               {now - 90, "Last sync 1 minutes ago"},
               {now - 7200, "Last sync 2 hours ago"},
               {now - 3 * 86400, "Last sync 3 days ago"}};
  for (const Case& c : cases) {
    EXPECT_EQ(QString::fromLatin1(c.text), CPage0::LastSyncText(c.t, now)) << c.t;
  }
  // 40 days ago and a time in the future both give the date form.
  EXPECT_TRUE(CPage0::LastSyncText(now - 40 * 86400, now).startsWith(QStringLiteral("last sync: ")));
  // A time in the future gives the date form rather than a negative age.
  EXPECT_TRUE(CPage0::LastSyncText(now + 600, now).startsWith(QStringLiteral("last sync: ")));
}

}  // namespace
}  // namespace test
}  // namespace qn

namespace qn {
namespace test {
namespace {

// The real sync-to-local dialog, opened from a row of the page inside the
// main window: after the join, the page itself lists the sync as joined.
TEST(SyncToLocalFromThePage, TheJoinedSyncShowsOnThePageAtOnce) {
  // The real CDialogOpener runs the dialog modally. Sync 5 has only a remote tree, so its row
  // offers Sync.
  AppTestEnv env;
  QtTestApp();
  TempDir folder;
  FakeKernel kernel;
  SyncInfo sync;
  sync.sync_id = 5;
  sync.sync_name = "shared";
  sync.sync_perm = 3;
  sync.last_sync = -1;
  sync.creator.device_id = 7;
  sync.creator.device_name = "laptop";
  sync.creator.is_mine = true;
  TreeInfo remote;
  remote.tree_id = 51;
  remote.device.device_id = 7;
  remote.device.is_mine = true;
  sync.trees.push_back(remote);
  kernel.syncs = {sync};
  CDialogOpener opener;
  opener.SetKernel(&kernel);
  QWidget window;  // stands for the main window, which ignores the refresh
  // The page is a child of |window|, which is the notify target that ignores refreshes.
  CPage0 page(&kernel, &opener, &window);
  window.resize(850, 568);
  page.setGeometry(1, 80, 848, 458);
  window.show();
  ASSERT_EQ(0, page.FindRow(5));
  EXPECT_EQ(QStringLiteral("Sync"), page.GetList()->GetItemText(0, 3));

  QStringList said;  // a message box would wait for the user
  mirabel::SetDialogMessageHook([&said](const QString& text, int) {
    said << text;
    return 1086;
  });
  // OpenDialog blocks in the dialog's own loop, so the zero-delay timer runs inside it: it finds
  // the modal dialog, fills in the folder and clicks OK. Without a modal dialog it does nothing,
  // and the CreateTree assertion then fails.
  QTimer::singleShot(0, [&] {
    auto* dialog = qobject_cast<CSyncLocal*>(QApplication::activeModalWidget());
    if (dialog == nullptr) return;
    dialog->GetFolderEdit()->ShowPlaceholder(false);
    dialog->GetFolderEdit()->SetText(QString::fromStdString(folder.path()));
    QTest::mouseClick(dialog->GetOkButton(), Qt::LeftButton);
  });
  opener.OpenDialog(&page, CDialogOpener::kSyncToLocal, 5, QString());
  // Cleared right after the dialog, so the hook does not outlive |said|.
  mirabel::SetDialogMessageHook(nullptr);
  EXPECT_TRUE(said.isEmpty()) << said.join(QLatin1Char('|')).toStdString();
  ASSERT_TRUE(kernel.CalledPrefix("CreateTree 5 "));
  // Delivers what was posted during the join. The row then shows Open, because the sync now has a
  // local tree.
  QCoreApplication::sendPostedEvents();
  ASSERT_EQ(0, page.FindRow(5));
  EXPECT_EQ(QStringLiteral("Open"), page.GetList()->GetItemText(0, 3));
}

}  // namespace
}  // namespace test
}  // namespace qn
