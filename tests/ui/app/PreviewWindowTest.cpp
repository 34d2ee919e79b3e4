// The remote preview window against a kernel stand-in: listing and walking
// folders, opening, downloading and uploading single files through the
// progress dialog, and refusing names from other devices that cannot be one
// component of a local path. The transfers' dialogs run modally with short
// poll periods; the user's answers come from a recording opener.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDateTime>
#include <QTest>
#include <QTimer>

#include "tests/ui/QtTestApp.h"
#include "tests/ui/SkinTrace.h"
#include "tests/ui/app/AppTestEnv.h"
#include "tests/ui/app/PreviewKernel.h"
#include "tests/ui/app/RecordingOpener.h"
#include "ui/app/CPreView.h"
#include "ui/app/CPreviewWait.h"
#include "ui/kit/CListBoxEx.h"
#include "ui/kit/CQoButton.h"
#include "ui/kit/CQoFileDialog.h"
#include "ui/kit/CQoListSync.h"

namespace qn {
namespace test {
namespace {

// The window's message for a failed download. It is compared as exact text, so its full-width
// exclamation mark must match the window's string character for character.
const QString kFailedDownload = QString::fromUtf8("Download failed！");
// The sync id every window here is opened with. The constructor gives the kernel a sync with this
// id, and UploadIsOfferedOnlyForReadWrite uses kSyncId + 1 as one the kernel does not know.
constexpr int kSyncId = 9;

// Each test starts from a read-write sync named "Photos". Its root holds two files and two
// folders, "/docs" holds a folder and a file, and "/docs/2014" is empty. The window is handed
// pointers to both the kernel and the recording opener.
class PreviewWindowTest : public ::testing::Test {
 protected:
  PreviewWindowTest() {
    kernel_.sync.sync_id = kSyncId;
    kernel_.sync.sync_name = "Photos";
    kernel_.sync.sync_perm = SyncInfo::kPermReadWrite;
    // Folders and files are given mixed on purpose, so the window's own ordering is what the root
    // test sees. The fourth argument marks "a.jpg" as having a download cache, which the tests
    // that open it from the cache rely on.
    kernel_.folders["/"] = {Entry("b.txt", FileMeta::kTypeFile, 2048), Entry("docs", FileMeta::kTypeDir),
                            Entry("a.jpg", FileMeta::kTypeFile, 10, true),
                            Entry("music", FileMeta::kTypeDir)};
    kernel_.folders["/docs"] = {Entry("2014", FileMeta::kTypeDir),
                                Entry("report.txt", FileMeta::kTypeFile, 5)};
    // An empty folder; entering it gives the "0 Items" case.
    kernel_.folders["/docs/2014"] = {};
  }
  // Tests replace the file dialog's chooser through a static setter. Clearing it here keeps one
  // test's chooser from answering in the next.
  ~PreviewWindowTest() override { CQoFileDialog::SetChooser(nullptr); }

  // Binds the window to kSyncId and shows it. Once this returns the root has already been listed,
  // which the tests read back from kernel_.listed.
  void Open() {
    window_.SetSyncId(kSyncId);
    window_.SetTimings(1, 3600000, 0);
    window_.show();
  }
  CQoListSync* list() { return window_.GetList(); }
  // Reads column 0 of every row in list order, so the result shows the sort order as well as the
  // names.
  QStringList RowNames() {
    QStringList names;
    for (int r = 0; r < list()->GetItemCount(); ++r) names << list()->GetItemText(r, 0);
    return names;
  }
  // Returns -1 when no row has that name; the tests pass the result straight on.
  int RowOf(const QString& name) { return RowNames().indexOf(name); }

  AppTestEnv env_;
  // Declared after env_ and before the kernel, opener and window. Members are built in declaration
  // order, so the Qt application exists before any widget is made.
  struct AppFirst {
    AppFirst() { QtTestApp(); }
  } app_;
  PreviewKernel kernel_;
  RecordingOpener opener_;
  // Built last, after the kernel and opener it points to, and so destroyed first; it never
  // outlives either of them.
  CPreView window_{&kernel_, &opener_};
};

TEST_F(PreviewWindowTest, OpensAtTheRootWithFoldersFirst) {
  Open();
  EXPECT_EQ(QStringLiteral("QoPreView"), window_.windowTitle());
  EXPECT_EQ(QSize(680, 480), window_.size());
  ASSERT_FALSE(kernel_.listed.empty());
  EXPECT_EQ("/", kernel_.listed.front());
  EXPECT_EQ(1, window_.GetPathBar()->GetPathItemCount());
  EXPECT_EQ(QStringLiteral("/"), window_.GetPathBar()->GetPath());
  EXPECT_FALSE(window_.GetBackButton()->isEnabled());
  EXPECT_TRUE(window_.GetUploadButton()->isVisible());

  // Folders come before files. Within each group rows keep the kernel's order, since "b.txt" still
  // precedes "a.jpg".
  EXPECT_EQ((QStringList{"docs", "music", "b.txt", "a.jpg"}), RowNames());
  EXPECT_EQ(2, window_.GetFolderCount());
  EXPECT_EQ(QStringLiteral("-"), list()->GetItemText(0, CPreView::kColumnSize));
  // 2048 bytes shows with one decimal as "2.0KB", 10 bytes stays "10B", and a folder shows "-" as
  // its size.
  EXPECT_EQ(QStringLiteral("2.0KB"), list()->GetItemText(2, CPreView::kColumnSize));
  EXPECT_EQ(QStringLiteral("10B"), list()->GetItemText(3, CPreView::kColumnSize));
  EXPECT_EQ(QStringLiteral("Open"), list()->GetItemText(2, CPreView::kColumnOpen));
  // The expected text is built with ModifiedText itself, so the check holds in any time zone.
  // 1600000000000 is the mtime that Entry gives "music" when none is passed.
  EXPECT_EQ(CPreView::ModifiedText(1600000000000), list()->GetItemText(1, CPreView::kColumnDate));
  EXPECT_EQ(QStringLiteral("4 Items"), window_.GetItemCountText());
  // 188 is the date column's width for a listing of at most 10 rows; RowCountsAndTheDateColumn
  // shows 171 once there are 11.
  EXPECT_EQ(188, list()->GetColumnWidth(CPreView::kColumnDate));
}

TEST_F(PreviewWindowTest, TheWindowsLook) {
  Open();
  SkinTrace trace;
  const QImage shot = window_.grab().toImage();
  // The numbers are the ids of the skin images that SkinTrace records as drawn at each point.
  EXPECT_EQ(458u, trace.IdAt(&window_, {300, 3}));        // title band
  EXPECT_EQ(410u, trace.IdAt(&window_, {18, 16}));        // its icon
  EXPECT_EQ(497u, trace.IdAt(&window_, {680 - 17, 17}));  // close button
  EXPECT_EQ(411u, trace.IdAt(&window_, {32, 54}));        // Back, disabled at the root
  // The same grey is checked on the left, right and bottom edges of the 680 x 480 window.
  const QRgb frame = qRgb(0x8E, 0x8E, 0x8E);
  EXPECT_EQ(frame, shot.pixel(0, 200));
  EXPECT_EQ(frame, shot.pixel(679, 200));
  EXPECT_EQ(frame, shot.pixel(300, 479));
  EXPECT_EQ(qRgb(0xF3, 0xF3, 0xF3), shot.pixel(300, 480 - 36));  // status separator
  // The list fills the width inside a one-pixel frame: x runs from 1 to 678, leaving one pixel on
  // each side of 680.
  EXPECT_EQ(QRect(1, 80, 678, 355), list()->geometry());
  EXPECT_EQ(QRect(70, 41, 500, 30), window_.GetPathBar()->geometry());
  EXPECT_EQ(QRect(590, 42, 75, 24), window_.GetUploadButton()->geometry());
}

TEST_F(PreviewWindowTest, RowCountsAndTheDateColumn) {
  const struct {
    int entries;
    int date_width;
  } cases[] = {{0, 188}, {10, 188}, {11, 171}};
  for (const auto& c : cases) {
    kernel_.folders["/"].clear();
    for (int i = 0; i < c.entries; ++i) {
      kernel_.folders["/"].push_back(Entry("f" + std::to_string(i), FileMeta::kTypeFile, 1));
    }
    // A fresh window per case on the same kernel, so its first listing sees the root as just
    // rewritten. These windows are shown without SetTimings.
    CPreView window(&kernel_, &opener_);
    window.SetSyncId(kSyncId);
    window.show();
    EXPECT_EQ(c.entries, window.GetList()->GetItemCount());
    EXPECT_EQ(QStringLiteral("%1 Items").arg(c.entries), window.GetItemCountText());
    EXPECT_EQ(c.date_width, window.GetList()->GetColumnWidth(CPreView::kColumnDate)) << c.entries;
    EXPECT_FALSE(window.GetBackButton()->isEnabled());
  }
}

TEST_F(PreviewWindowTest, UploadIsOfferedOnlyForReadWrite) {
  const struct {
    int perm;
    bool shown;
  } cases[] = {{1, false}, {2, false}, {3, true}, {4, false}, {5, false}};
  for (const auto& c : cases) {
    kernel_.sync.sync_perm = c.perm;
    CPreView window(&kernel_, &opener_);
    window.SetSyncId(kSyncId);
    window.show();
    EXPECT_EQ(c.shown, window.IsUploadAllowed()) << c.perm;
    EXPECT_EQ(c.shown, window.GetUploadButton()->isVisible()) << c.perm;
  }
  // A sync the kernel does not know offers no upload either.
  CPreView unknown(&kernel_, &opener_);
  // No sync with this id exists in the kernel, so the window's query for it fails.
  unknown.SetSyncId(kSyncId + 1);
  unknown.show();
  EXPECT_FALSE(unknown.GetUploadButton()->isVisible());
}

TEST_F(PreviewWindowTest, ModificationTimes) {
  // Times one full second or more before the epoch give an empty string; -999 below is the
  // boundary.
  EXPECT_EQ(QString(), CPreView::ModifiedText(-1000));
  EXPECT_EQ(QString(), CPreView::ModifiedText(-86400000));
  const int64_t ms = 1600000000123;
  // The 123 milliseconds are dropped by the integer division before converting, and the text only
  // goes down to minutes.
  EXPECT_EQ(QDateTime::fromSecsSinceEpoch(ms / 1000, Qt::LocalTime)
                .toString(QStringLiteral("yyyy-MM-dd hh:mm")),
            CPreView::ModifiedText(ms));
  // Less than a second before 1970 still counts as 1970.
  EXPECT_FALSE(CPreView::ModifiedText(-999).isEmpty());
}

TEST_F(PreviewWindowTest, WalkingDownAndBackUp) {
  Open();
  // "Open" on a folder row enters it, through the mouse on the list.
  QRect cell;
  // GetCellRect fills cell and returns whether that row and column exist. The press goes to the
  // viewport at the cell's centre, as a real click would.
  ASSERT_TRUE(list()->GetCellRect(RowOf("docs"), CPreView::kColumnOpen, &cell));
  QTest::mouseClick(list()->viewport(), Qt::LeftButton, Qt::NoModifier, cell.center());
  // The kernel is asked for "/docs" without a trailing slash, while the path bar shows "/docs/".
  EXPECT_EQ("/docs", kernel_.listed.back());
  EXPECT_EQ(QStringLiteral("/docs/"), window_.GetPathBar()->GetPath());
  EXPECT_TRUE(window_.GetBackButton()->isEnabled());
  EXPECT_EQ((QStringList{"2014", "report.txt"}), RowNames());

  // A double click anywhere on a folder row enters it too.
  window_.OnListDblClick(RowOf("2014"));
  EXPECT_EQ("/docs/2014", kernel_.listed.back());
  EXPECT_EQ(QStringLiteral("0 Items"), window_.GetItemCountText());

  // Other columns of a folder row do nothing.
  const size_t asked = kernel_.listed.size();
  window_.OnBack();
  window_.OnListClick(RowOf("2014"), CPreView::kColumnSize);
  window_.OnListClick(RowOf("2014"), CPreView::kColumnAction);
  // The one extra listing is OnBack's. A folder row's size and action columns neither list
  // anything nor open a menu.
  EXPECT_EQ(asked + 1, kernel_.listed.size());
  EXPECT_TRUE(opener_.menus.empty());

  window_.OnBack();
  EXPECT_EQ("/", kernel_.listed.back());
  EXPECT_FALSE(window_.GetBackButton()->isEnabled());
  // At the root Back changes nothing: the path keeps one item and the root's 4 rows stay.
  window_.OnBack();  // at the root: nothing
  EXPECT_EQ(1, window_.GetPathBar()->GetPathItemCount());
  EXPECT_EQ(4, list()->GetItemCount());
}

TEST_F(PreviewWindowTest, HiddenPathItemsAreChosenFromTheirList) {
  std::string path;
  std::vector<std::string> names = {"first folder", "second folder", "third folder",
                                    "fourth folder", "fifth folder", "last"};
  kernel_.folders["/"] = {Entry(names[0], FileMeta::kTypeDir)};
  // Each folder in the chain holds only the next name, so row 0 is always the way down. "last"
  // gets no entry of its own.
  for (size_t i = 0; i + 1 < names.size(); ++i) {
    path += "/" + names[i];
    kernel_.folders[path] = {Entry(names[i + 1], FileMeta::kTypeDir)};
  }
  Open();
  // Six clicks on row 0 walk to the bottom of the chain; the root plus six names gives the seven
  // path items asserted below.
  for (size_t i = 0; i < names.size(); ++i) {
    window_.OnListClick(0, CPreView::kColumnOpen);
    window_.grab();  // lays the path bar out
  }
  CQoButton* bar = window_.GetPathBar();
  ASSERT_EQ(7, bar->GetPathItemCount());
  // Ten pixels right of the first path item, where the bar's overflow mark is. A press there shows
  // the list of hidden items.
  const QPoint mark(bar->GetPathItemRect(0).right() + 10, 15);
  QTest::mouseClick(bar, Qt::LeftButton, Qt::NoModifier, mark);
  CListBoxEx* hidden = window_.GetHiddenPathList();
  ASSERT_TRUE(hidden->isVisible());
  ASSERT_GE(hidden->count(), 1);
  EXPECT_EQ(QStringLiteral("first folder"), hidden->item(0)->text());
  // Each hidden entry is 25 pixels tall, and the list is sized to show all of them.
  EXPECT_EQ(25 * hidden->count(), hidden->height());

  // A press on the first entry hides the list and keeps the sync's name and
  // that folder.
  QTest::mouseClick(hidden->viewport(), Qt::LeftButton, Qt::NoModifier,
                    hidden->GetItemRect(0).center());
  EXPECT_FALSE(hidden->isVisible());
  EXPECT_FALSE(bar->IsOverflowClicked());
  EXPECT_EQ(2, bar->GetPathItemCount());
  // The chosen folder is listed by its full path from the root, not by the name the entry shows.
  EXPECT_EQ("/first folder", kernel_.listed.back());
  EXPECT_TRUE(window_.GetBackButton()->isEnabled());
}

TEST_F(PreviewWindowTest, TheRefreshRebuildsOnlyWhatChanged) {
  Open();
  // Kept as a pointer, so that a preserved row can be told from a rebuilt one by identity.
  QTreeWidgetItem* first = list()->topLevelItem(0);
  // A new modification time alone keeps the rows.
  for (FileMeta& e : kernel_.folders["/"]) e.mtime += 60000;
  window_.RefreshListing();
  EXPECT_EQ(first, list()->topLevelItem(0));
  // A failing listing keeps them too.
  kernel_.list_answer = ERR_TIMEOUT;
  window_.RefreshListing();
  EXPECT_EQ(4, list()->GetItemCount());
  // Restored so the refreshes below succeed.
  kernel_.list_answer = ERR_SUCCESS;
  // A new cache mark, a new size, a new name: rebuilt.
  kernel_.folders["/"][0].has_download_cache = true;
  window_.RefreshListing();
  EXPECT_NE(first, list()->topLevelItem(0));
  kernel_.folders["/"].push_back(Entry("new.txt", FileMeta::kTypeFile, 1));
  window_.RefreshListing();
  EXPECT_EQ(5, list()->GetItemCount());
  EXPECT_EQ(QStringLiteral("5 Items"), window_.GetItemCountText());
  // A failing navigation listing shows no rows.
  kernel_.list_answer = ERR_SYNC_NOENT;
  window_.OnListClick(RowOf("docs"), CPreView::kColumnOpen);
  EXPECT_EQ(0, list()->GetItemCount());
}

TEST_F(PreviewWindowTest, NamesThatAreNotOnePathComponentAreRefused) {
  // The NUL name is built with an explicit length of 3 so the NUL stays inside it. The bad names
  // cover dot names, slashes, a leading slash, control characters, bytes that are not UTF-8, and
  // 256 bytes.
  const std::string bad[] = {"..", ".", "a/b", "../../etc", "/abs", std::string("a\0b", 3),
                             "tab\there", "\x7f", "\xff\xfe", std::string(256, 'n')};
  // A backslash, a leading dash and dots that do not form "." or ".." are all accepted. 255 bytes
  // passes while 256 is refused above.
  const std::string good[] = {"a b", "a\\b", "-rf", "%1", "..hidden", "日本語.txt",
                              std::string(255, 'n')};
  for (const std::string& name : bad) {
    EXPECT_FALSE(CPreView::IsUsableName(name)) << name;
  }
  for (const std::string& name : good) {
    EXPECT_TRUE(CPreView::IsUsableName(name)) << name;
  }
  EXPECT_FALSE(CPreView::IsUsableName(""));

  // In the window: a folder that would lead up, files that would lead out of
  // the cache or the chosen folder. Each is listed but refused when used.
  kernel_.folders["/"] = {Entry("..", FileMeta::kTypeDir), Entry("../x", FileMeta::kTypeFile, 3),
                          Entry("a/b", FileMeta::kTypeFile, 3)};
  // A folder is chosen and the menu answers download, so the action column would reach a download
  // if the name check let it through.
  opener_.folder = QString::fromStdString(env_ / "chosen");
  opener_.menu_answer = CPreView::kCmdDownload;
  Open();
  ASSERT_EQ(3, list()->GetItemCount());
  const size_t asked = kernel_.listed.size();
  // Four uses: entering "..", double-clicking it, opening "../x", and downloading "a/b". Each one
  // is refused with its own message, four in all.
  window_.OnListClick(0, CPreView::kColumnOpen);
  window_.OnListDblClick(0);
  window_.OnListClick(1, CPreView::kColumnOpen);
  window_.OnListClick(2, CPreView::kColumnAction);
  // No listing beyond Open's, and the path bar still shows only the root.
  EXPECT_EQ(asked, kernel_.listed.size());
  EXPECT_EQ(1, window_.GetPathBar()->GetPathItemCount());
  EXPECT_TRUE(kernel_.downloads.empty());
  ASSERT_EQ(4, opener_.messages.size());
  for (const QString& text : opener_.messages) {
    EXPECT_TRUE(text.contains(QStringLiteral("cannot be used"))) << text.toStdString();
  }
  EXPECT_TRUE(opener_.opened_files.isEmpty());
}

TEST_F(PreviewWindowTest, OpenDownloadsIntoTheCacheThenOpensTheFile) {
  // Status takes the total, then the bytes left: (3, 2) is one of three done, and (3, 1) is two of
  // three. kernel_.statuses gives the status each poll returns.
  kernel_.statuses = {Status(UpDownloadStatus::kPrepare), Status(UpDownloadStatus::kInProcess, 3, 2),
                      Status(UpDownloadStatus::kInProcess, 3, 1), Status(UpDownloadStatus::kDone)};
  std::vector<int> seen;
  QString text;
  kernel_.on_poll = [&] {
    seen.push_back(window_.GetWaitDialog()->GetProgress());
    text = window_.GetWaitDialog()->GetShownText();
  };
  Open();
  window_.OnListClick(RowOf("b.txt"), CPreView::kColumnOpen);
  ASSERT_EQ(1u, kernel_.downloads.size());
  EXPECT_EQ("/b.txt", kernel_.downloads[0].relative);
  // An empty target asks the kernel for its download cache; the file is then opened from
  // kernel_.cache_path.
  EXPECT_EQ("", kernel_.downloads[0].target);
  EXPECT_EQ(QStringLiteral("Downloading...."), text);
  // Before each poll: 0 while preparing, then 33 and 66 (truncated).
  EXPECT_EQ((std::vector<int>{0, 0, 33, 66}), seen);
  // The final kDone status leaves the dialog at 100, after the last poll's callback has run.
  EXPECT_EQ(100, window_.GetWaitDialog()->GetProgress());
  EXPECT_EQ(QStringList{QString::fromStdString(kernel_.cache_path)}, opener_.opened_files);
  // The transfer is shut down exactly once, and the window then forgets its task id, leaving -1.
  EXPECT_EQ(std::vector<int>{40}, kernel_.shut_down);
  EXPECT_EQ(-1, window_.GetDownloadTaskId());
  EXPECT_TRUE(opener_.messages.isEmpty());
}

TEST_F(PreviewWindowTest, ACurrentCachedCopyOpensAtOnce) {
  const std::string cached = env_ / "cached.jpg";
  // Creates the file empty, just so that the cached copy exists on disk.
  ASSERT_TRUE(QFile(QString::fromStdString(cached)).open(QIODevice::WriteOnly));
  kernel_.cache_path = cached;
  Open();
  window_.OnListClick(RowOf("a.jpg"), CPreView::kColumnOpen);
  // No polls means the file opened without starting a transfer.
  EXPECT_EQ(0, kernel_.polls);  // no progress dialog
  EXPECT_EQ(QStringList{QString::fromStdString(cached)}, opener_.opened_files);
  EXPECT_EQ(std::vector<int>{40}, kernel_.shut_down);
  EXPECT_EQ(-1, window_.GetDownloadTaskId());

  // Marked as cached but gone from the cache: downloaded again.
  kernel_.cache_path = env_ / "gone.jpg";
  kernel_.statuses = {Status(UpDownloadStatus::kDone)};
  window_.OnListClick(RowOf("a.jpg"), CPreView::kColumnOpen);
  EXPECT_EQ(1, kernel_.polls);
  EXPECT_EQ(2, opener_.opened_files.size());
}

TEST_F(PreviewWindowTest, AFileNoProgramCanOpenSaysSo) {
  const std::string cached = env_ / "cached.jpg";
  ASSERT_TRUE(QFile(QString::fromStdString(cached)).open(QIODevice::WriteOnly));
  opener_.open_file_answer = false;
  Open();
  const struct {
    const char* what;
    const char* name;
    std::string path;  // where the kernel puts the file
    int polls;
  } cases[] = {{"downloaded first", "b.txt", env_ / "b.txt", 1},
               {"its cached copy at once", "a.jpg", cached, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    kernel_.cache_path = c.path;
    kernel_.statuses = {Status(UpDownloadStatus::kDone)};
    kernel_.polls = 0;
    opener_.messages.clear();
    opener_.opened_files.clear();
    window_.OnListClick(RowOf(c.name), CPreView::kColumnOpen);
    EXPECT_EQ(c.polls, kernel_.polls);
    const QString path = QString::fromStdString(c.path);
    EXPECT_EQ(QStringList{path}, opener_.opened_files);
    // The message names the same path that OpenFile was given.
    EXPECT_EQ(QStringList{QStringLiteral("No program could open the file ") + path},
              opener_.messages);
  }
  // Started, but the desktop then finds no program for it: said when that
  // is known.
  opener_.open_file_answer = true;
  opener_.messages.clear();
  kernel_.cache_path = cached;
  window_.OnListClick(RowOf("a.jpg"), CPreView::kColumnOpen);
  EXPECT_TRUE(opener_.messages.isEmpty());
  // OpenFile was handed a callback. Running it, as the desktop would, is what produces the
  // message.
  ASSERT_TRUE(opener_.file_not_opened);
  opener_.file_not_opened();
  EXPECT_EQ(QStringList{QStringLiteral("No program could open the file ") +
                        QString::fromStdString(cached)},
            opener_.messages);
}

TEST_F(PreviewWindowTest, DownloadToAFolderNeverOpensTheFile) {
  const QString folder = QString::fromStdString(env_ / "chosen");
  // The folder is given with a trailing slash, yet the target below is folder + "/report.txt", so
  // the window does not double the slash.
  opener_.folder = folder + "/";
  opener_.menu_answer = CPreView::kCmdDownload;
  kernel_.statuses = {Status(UpDownloadStatus::kDone)};
  Open();
  window_.OnListClick(RowOf("docs"), CPreView::kColumnOpen);
  window_.OnListClick(RowOf("report.txt"), CPreView::kColumnAction);
  ASSERT_EQ(1u, opener_.menus.size());
  // A file's action column offers only the download command.
  EXPECT_EQ(std::vector<int>{CPreView::kCmdDownload}, opener_.menus[0]);
  ASSERT_EQ(1u, kernel_.downloads.size());
  EXPECT_EQ("/docs/report.txt", kernel_.downloads[0].relative);
  EXPECT_EQ((folder + "/report.txt").toStdString(), kernel_.downloads[0].target);
  EXPECT_EQ(1, kernel_.polls);
  EXPECT_TRUE(opener_.opened_files.isEmpty());
  EXPECT_TRUE(opener_.messages.isEmpty());

  // No folder chosen, or the menu left: nothing starts.
  opener_.folder.clear();
  window_.OnListClick(RowOf("report.txt"), CPreView::kColumnAction);
  opener_.folder = folder;
  opener_.menu_answer = 0;
  window_.OnListClick(RowOf("report.txt"), CPreView::kColumnAction);
  EXPECT_EQ(1u, kernel_.downloads.size());
}

TEST_F(PreviewWindowTest, FailedDownloadsAreReported) {
  const struct {
    const char* what;
    err_t startup;
    err_t query;
    std::vector<UpDownloadStatus> statuses;
    QString message;
    int polls;
  } cases[] = {
      {"refused at the start", ERR_SYNC_NOENT, ERR_SUCCESS, {}, QStringLiteral("Unknow error!"), 0},
      {"failed in the kernel", ERR_SUCCESS, ERR_SUCCESS,
       {Status(UpDownloadStatus::kInProcess, 10, 5), Status(UpDownloadStatus::kFailed, 10, 5, ERR_OS_IO)},
       kFailedDownload, 2},
      // The kernel forgot the task: not a success, and the dialog ends.
      {"unknown to the kernel", ERR_SUCCESS, ERR_DOWNLOAD_ID_NOENT, {}, kFailedDownload, 1},
  };
  Open();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    kernel_.startup_answer = c.startup;
    kernel_.query_answer = c.query;
    kernel_.statuses = c.statuses;
    kernel_.polls = 0;
    kernel_.shut_down.clear();
    opener_.messages.clear();
    window_.OnListClick(RowOf("b.txt"), CPreView::kColumnOpen);
    EXPECT_EQ(QStringList{c.message}, opener_.messages);
    EXPECT_EQ(c.polls, kernel_.polls);
    // In these cases a transfer is shut down once exactly when it started polling; a refused start
    // has nothing to shut down.
    EXPECT_EQ(c.polls > 0 ? 1u : 0u, kernel_.shut_down.size());
    EXPECT_EQ(-1, window_.GetDownloadTaskId());
    EXPECT_TRUE(opener_.opened_files.isEmpty());
  }
}

TEST_F(PreviewWindowTest, CancellingStopsTheTransferQuietly) {
  kernel_.statuses = {Status(UpDownloadStatus::kInProcess, 100, 90)};
  kernel_.on_poll = [&] {
    // The third poll presses the dialog's close button while the transfer is still in progress.
    if (kernel_.polls == 3) window_.GetWaitDialog()->GetCloseButton()->click();
  };
  Open();
  window_.OnListClick(RowOf("b.txt"), CPreView::kColumnOpen);
  EXPECT_EQ(std::vector<int>{40}, kernel_.shut_down);
  EXPECT_EQ(-1, window_.GetDownloadTaskId());
  EXPECT_TRUE(opener_.messages.isEmpty());
  EXPECT_TRUE(opener_.opened_files.isEmpty());
  // The poll ended with the dialog.
  const int polls = kernel_.polls;
  // Gives any poll timer still running time to fire.
  QTest::qWait(20);
  EXPECT_EQ(polls, kernel_.polls);
}

TEST_F(PreviewWindowTest, UploadsIntoTheFolderShown) {
  const std::string local = env_ / "notes.txt";
  ASSERT_TRUE(QFile(QString::fromStdString(local)).open(QIODevice::WriteOnly));
  // Every file dialog the window opens returns this one existing local file.
  CQoFileDialog::SetChooser(
      [&](CQoFileDialog&) { return QStringList{QString::fromStdString(local)}; });
  const struct {
    const char* what;
    std::vector<UpDownloadStatus> statuses;
    QStringList messages;
  } cases[] = {
      {"done", {Status(UpDownloadStatus::kInProcess, 4, 2), Status(UpDownloadStatus::kDone)}, {}},
      {"name taken", {Status(UpDownloadStatus::kFailed, 4, 4, ERR_FILE_EXIST)},
       {QString::fromUtf8("File already exists！")}},
      {"failed", {Status(UpDownloadStatus::kFailed, 4, 4, ERR_OS_IO)},
       {QString::fromUtf8("Upload failed！")}},
  };
  Open();
  window_.OnListClick(RowOf("docs"), CPreView::kColumnOpen);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    kernel_.uploads.clear();
    kernel_.shut_down.clear();
    kernel_.statuses = c.statuses;
    kernel_.polls = 0;
    opener_.messages.clear();
    QString text;
    // Set per case so that text holds what the dialog showed during this upload.
    kernel_.on_poll = [&] { text = window_.GetWaitDialog()->GetShownText(); };
    window_.OnUpload();
    ASSERT_EQ(1u, kernel_.uploads.size());
    // The remote path is the folder shown plus the local file's name.
    EXPECT_EQ("/docs/notes.txt", kernel_.uploads[0].relative);
    EXPECT_EQ(local, kernel_.uploads[0].target);
    EXPECT_EQ(QStringLiteral("Uploading...."), text);
    EXPECT_EQ(c.messages, opener_.messages);
    // Each upload is shut down once, failed or done.
    EXPECT_EQ(1u, kernel_.shut_down.size());
    EXPECT_EQ(-1, window_.GetUploadTaskId());
  }
  EXPECT_TRUE(opener_.opened_files.isEmpty());

  // A cancelled choice, or a file that is gone, starts nothing.
  kernel_.uploads.clear();
  // An empty choice answers a cancelled dialog; the next chooser returns a file that was never
  // created.
  CQoFileDialog::SetChooser([](CQoFileDialog&) { return QStringList(); });
  window_.OnUpload();
  CQoFileDialog::SetChooser(
      [&](CQoFileDialog&) { return QStringList{QString::fromStdString(env_ / "gone.txt")}; });
  window_.OnUpload();
  EXPECT_TRUE(kernel_.uploads.empty());
}

TEST_F(PreviewWindowTest, Percentages) {
  const struct {
    int64_t total;
    int64_t left;
    int percent;
  } cases[] = {{0, 0, 0}, {3, 1, 66}, {3, 3, 0}, {3, 0, 100}, {3, 5, 0}, {3, -1, 100},
               {int64_t{1} << 40, int64_t{1} << 39, 50}};
  for (const auto& c : cases) {
    EXPECT_EQ(c.percent, CPreView::Percent(Status(UpDownloadStatus::kInProcess, c.total, c.left)))
        << c.total << " " << c.left;
  }
}

// The main window's opener shows the preview for a sync id.
TEST_F(PreviewWindowTest, TheOpenerShowsThePreview) {
  // A real opener, given the kernel, so it builds and runs the actual preview window.
  CDialogOpener opener;
  opener.SetKernel(&kernel_);
  QString shown;
  // Runs inside the dialog's modal loop. It reads the active modal widget's title and closes it,
  // which lets OpenDialog return.
  QTimer::singleShot(0, [&] {
    QWidget* modal = QApplication::activeModalWidget();
    // With no modal widget up, nothing is recorded and the title check below fails.
    if (modal == nullptr) return;
    shown = modal->windowTitle();
    modal->close();
  });
  // Cleared so that only this preview's listings are counted; exactly one listing, of the root, is
  // expected.
  kernel_.listed.clear();
  opener.OpenDialog(nullptr, CDialogOpener::kPreview, kSyncId, QString());
  EXPECT_EQ(QStringLiteral("QoPreView"), shown);
  EXPECT_EQ(std::vector<std::string>{"/"}, kernel_.listed);
}

}  // namespace
}  // namespace test
}  // namespace qn
