// Two devices of one account, each on its own display and network
// namespace: a sync made on one through the sync page is joined on the other
// through the sync-to-local dialog, and the files arrive.
#include <string.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <set>
#include <thread>

#include "tests/e2e/DriverDevice.h"
#include "tests/e2e/desktop/DesktopFixture.h"

namespace qn {
namespace {

namespace fs = std::filesystem;

// Places in the main window beyond the fixture's: the sync list's columns
// span 763 px before the 40 px action column and the menu column.
constexpr int kStateLeft = 1 + 340 + 172, kStateWidth = 251;
constexpr int kActionX = 1 + 763 + 20;
constexpr int kMenuLeft = 1 + 803, kMenuWidth = 45;
constexpr unsigned kMenuImage = 363, kErrorImage = 364, kUpImage = 460, kDownImage = 461;

class DesktopSyncTest : public DesktopFixture {
 protected:
  void SetUp() override { MakeDevices(2); }

  // Whether the first row of the sync page of device |i| is drawn.
  bool FirstRowShown(int i, const XWindow& main) {
    return Shows(i, main, kMenuLeft, kRow0Top, kMenuWidth, kRowHeight, {SkinPixel(kMenuImage)});
  }

  // Starts both devices, makes a sync of |folder_a| on A through the sync
  // page and joins it on B into |folder_b| through the sync-to-local dialog.
  void MakeAndJoinSync(const std::string& folder_a, const std::string& folder_b) {
    main_[0] = FirstStart(0);
    ASSERT_TRUE(main_[0].valid());
    main_[1] = FirstStart(1);
    ASSERT_TRUE(main_[1].valid());
    DesktopDevice& a = device(0);
    DesktopDevice& b = device(1);

    // A: "add a sync" asks for a folder; the sync is made from it.
    ASSERT_TRUE(a.Click(main_[0], kPageButtonX, kPageButtonY));
    const XWindow picker = a.WaitWindow("Please select a folder:");
    ASSERT_TRUE(picker.valid()) << "no folder picker";
    (void)a.Screenshot("folder-picker");
    ASSERT_TRUE(a.Type(folder_a));
    ASSERT_TRUE(a.Key("Return"));
    ASSERT_TRUE(a.WaitNoWindow("Please select a folder:")) << "the picker did not take the folder";
    ASSERT_TRUE(WaitFor([&] { return FirstRowShown(0, main_[0]); }, std::chrono::seconds(20)))
        << "no sync on A's sync page";
    (void)a.Screenshot("sync-made");

    // B: the sync appears; its action cell opens the sync-to-local dialog.
    ASSERT_TRUE(WaitFor([&] { return FirstRowShown(1, main_[1]); }, std::chrono::seconds(60)))
        << "the sync did not appear on B";
    (void)b.Screenshot("sync-appeared");
    ASSERT_TRUE(b.Click(main_[1], kActionX, kRow0Top + kRowHeight / 2));
    const XWindow join = b.WaitWindow("QoSyncLocalDlg", 400, 265);
    ASSERT_TRUE(join.valid()) << "no sync-to-local dialog";
    ASSERT_TRUE(b.Click(join, 44 + 118, 122 + 11));  // the folder field
    ASSERT_TRUE(b.Type(folder_b));
    (void)b.Screenshot("sync-to-local");
    ASSERT_TRUE(b.Click(join, 400 - 192 + 40, 265 - 40 + 14));  // OK
    ASSERT_TRUE(b.WaitNoWindow("QoSyncLocalDlg", 400, 265))
        << "the dialog did not take the folder";
  }

  // Waits until the two folders are equal, asking A for a pass through its
  // "Sync once" button now and then.
  bool FoldersMeet(const std::string& folder_a, const std::string& folder_b) {
    int round = 0;
    return WaitFor([&] {
      if (round++ % 25 == 24) (void)device(0).Click(main_[0], kSyncOnceX, kToolY);
      return WalkFolder(folder_a) == WalkFolder(folder_b);
    }, std::chrono::seconds(90));
  }

  XWindow main_[2];
};

TEST_F(DesktopSyncTest, SyncMadeOnOneDeviceIsJoinedOnTheOtherAndItsFilesArrive) {
  const std::string folder_a = DeviceDir(0) + "/docs";
  const std::string folder_b = DeviceDir(1) + "/joined";
  WriteFile(fs::path(folder_a) / "hello.txt", "hello from the first device\n");
  WriteFile(fs::path(folder_a) / "sub/deep/note.txt", "a note further down\n");
  WriteFile(fs::path(folder_a) / "empty", "");
  chmod((folder_a + "/hello.txt").c_str(), 0640);
  fs::create_directories(folder_b);

  ASSERT_NO_FATAL_FAILURE(MakeAndJoinSync(folder_a, folder_b));
  ASSERT_TRUE(FoldersMeet(folder_a, folder_b))
      << DescribeDifference(WalkFolder(folder_a), WalkFolder(folder_b));
  (void)device(1).Screenshot("files-arrived");

  // Afterwards the row on both shows the sync idle: no error, no moving
  // files, and "Last sync now" (about 75 px wide) where a sync that never
  // completed says "No remote sync folders" (about 125 px). A pass that met
  // the other device's own pass is asked for again with "Sync once".
  const std::set<int64_t> busy = {SkinPixel(kErrorImage), SkinPixel(kUpImage),
                                  SkinPixel(kDownImage)};
  for (int i = 0; i < 2; ++i) {
    int round = 0, width = 0;
    const bool idle = WaitFor([&] {
      if (round++ % 25 == 24) (void)device(i).Click(main_[i], kSyncOnceX, kToolY);
      width = TextWidth(i, main_[i], kStateLeft, kRow0Top, kStateWidth, kRowHeight);
      return !Shows(i, main_[i], kStateLeft, kRow0Top, kStateWidth, kRowHeight, busy) &&
             width > 40 && width < 100;
    }, std::chrono::seconds(40));
    (void)device(i).Screenshot("idle");
    EXPECT_TRUE(idle) << "the sync on " << device(i).name() << " is not shown idle (status "
                      << width << " px wide)";
  }
}

// The transfer list window (640 x 476): the file rows below a 113 px band.
// The history window (640 x 476): rows of 40 px below a 34 px band and a
// 25 px header.
constexpr int kTransferBand = 113, kHistoryTop = 34 + 25;
constexpr unsigned kProgressImage = 462, kProgressDoneImage = 463;

TEST_F(DesktopSyncTest, TransferListShowsALargeFileMovingAndTheHistoryListsTheEvents) {
  const std::string folder_a = DeviceDir(0) + "/docs";
  const std::string folder_b = DeviceDir(1) + "/joined";
  WriteFile(fs::path(folder_a) / "first.txt", "before the large one\n");
  fs::create_directories(folder_b);
  ASSERT_NO_FATAL_FAILURE(MakeAndJoinSync(folder_a, folder_b));
  ASSERT_TRUE(FoldersMeet(folder_a, folder_b))
      << DescribeDifference(WalkFolder(folder_a), WalkFolder(folder_b));

  // A: the sync's state cell opens the transfer list of A's folder.
  DesktopDevice& a = device(0);
  ASSERT_TRUE(a.Click(main_[0], kStateLeft + 60, kRow0Top + kRowHeight / 2));
  const XWindow transfers = a.WaitWindow("QoTransferList", 640, 476);
  ASSERT_TRUE(transfers.valid()) << "no transfer list";

  // A large file, made beside the folder and moved in whole, goes to B; its
  // row shows the direction and the progress while it moves. B asks for a
  // pass now and then (A's window waits on the transfer list).
  const std::string big = RandomBytes(size_t{300} << 20, 7);
  WriteFile(fs::path(DeviceDir(0)) / "big.part", big);
  fs::rename(fs::path(DeviceDir(0)) / "big.part", fs::path(folder_a) / "big.bin");
  const std::set<int64_t> moving = {SkinPixel(kUpImage), SkinPixel(kDownImage),
                                    SkinPixel(kProgressImage), SkinPixel(kProgressDoneImage)};
  bool seen = false;
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(90);
  for (int round = 0; !seen && std::chrono::steady_clock::now() < end; ++round) {
    if (round % 100 == 99) (void)device(1).Click(main_[1], kSyncOnceX, kToolY);
    seen = Shows(0, transfers, 1, kTransferBand, 638, 3 * kRowHeight, moving);
    if (!seen) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  (void)a.Screenshot("transfer-list");
  EXPECT_TRUE(seen) << "the transfer list never showed the large file moving";
  ASSERT_TRUE(a.Click(transfers, 640 - 12, 12));  // its close button
  ASSERT_TRUE(a.WaitNoWindow("QoTransferList", 640, 476));
  ASSERT_TRUE(FoldersMeet(folder_a, folder_b))
      << DescribeDifference(WalkFolder(folder_a), WalkFolder(folder_b));

  // B: the history lists what arrived, one event a row. The window reads the
  // records once, when it opens, and the last arrival's record may be
  // written just after its file is in place: open it again until both show.
  DesktopDevice& b = device(1);
  int rows = 0;
  const auto history_end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  for (;;) {
    ASSERT_TRUE(b.Click(main_[1], kHistoryX, kToolY));
    const XWindow history = b.WaitWindow("QoHistoryDlg", 640, 476);
    ASSERT_TRUE(history.valid()) << "no history window";
    const bool listed = WaitFor(
        [&] {
          for (rows = 0; rows < 8; ++rows) {
            if (TextWidth(1, history, 1, kHistoryTop + rows * kRowHeight, 600, kRowHeight) == 0) {
              break;
            }
          }
          return rows >= 2;
        },
        std::chrono::seconds(3));
    if (listed || std::chrono::steady_clock::now() >= history_end) break;
    ASSERT_TRUE(b.Click(history, 640 - 12, 12));  // its close button
    ASSERT_TRUE(b.WaitNoWindow("QoHistoryDlg", 640, 476));
  }
  (void)b.Screenshot("history");
  EXPECT_GE(rows, 2) << "the history lists " << rows << " events";
}

}  // namespace
}  // namespace qn
