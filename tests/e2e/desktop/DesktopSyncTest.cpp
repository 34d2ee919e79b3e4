// Two devices of one account, each on its own display and network
// namespace: a sync made on one through the sync page is joined on the other
// through the sync-to-local dialog, and the files arrive.
#include <ctype.h>
#include <string.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <random>
#include <vector>
#include <thread>

#include "tests/e2e/DriverDevice.h"
#include "tests/e2e/desktop/DesktopFixture.h"

namespace qn {
namespace {

namespace fs = std::filesystem;

// Places in the main window beyond the fixture's: the sync list's columns
// span 763 px before the 40 px action column and the menu column; the name
// column is 340 px wide, its text starting right of the row's 32 px folder
// icon at x = 44 (the text is read without the icon, which tesseract would
// take for letters).
constexpr int kNameLeft = 1 + 44 + 32 + 4, kNameWidth = 340 - (kNameLeft - 1);
constexpr int kStateLeft = 1 + 340 + 172, kStateWidth = 251;
constexpr int kActionX = 1 + 763 + 20;

class DesktopSyncTest : public DesktopFixture {
 protected:
  void SetUp() override { MakeDevices(2); }

  // Whether the first row of the sync page of device |i| names the sync
  // |name|.
  bool FirstRowShown(int i, const XWindow& main, const std::string& name) {
    return ReadText(i, main, kNameLeft, kRow0Top, kNameWidth, kRowHeight).find(name) != std::string::npos;
  }

  // Waits until the sync page of device |i| has rebuilt its list past |mark|
  // in the log (within |limit|: the kernel may take that long to learn of
  // the sync), then until its first row shows |name|. A rebuild that came
  // before the sync did is passed over: the row is read until a later one
  // shows it.
  bool WaitFirstRow(int i, const std::string& name, size_t mark, std::chrono::seconds limit) {
    DesktopDevice& d = device(i);
    if (!d.WaitLog("update list ok", &mark, limit)) {
      ADD_FAILURE() << d.name() << " never rebuilt its sync list";
      return false;
    }
    return WaitUntil([&] { return FirstRowShown(i, main_[i], name); }, limit + kScreenLimit,
                     kDevicePoll);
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
    const size_t mark_a = a.LogMark();
    const size_t mark_b = b.LogMark();
    ASSERT_TRUE(a.Click(main_[0], kPageButtonX, kPageButtonY));
    const XWindow picker = a.WaitWindow("Please select a folder:");
    ASSERT_TRUE(picker.valid()) << "no folder picker";
    (void)a.Screenshot("folder-picker");
    ASSERT_TRUE(a.Type(folder_a));
    ASSERT_TRUE(a.Key("Return"));
    ASSERT_TRUE(a.WaitNoWindow("Please select a folder:")) << "the picker did not take the folder";
    const std::string name = fs::path(folder_a).filename().string();
    ASSERT_TRUE(WaitFirstRow(0, name, mark_a, std::chrono::seconds(30)))
        << "no sync on A's sync page";
    (void)a.Screenshot("sync-made");

    // B: the sync appears; its action cell opens the sync-to-local dialog.
    ASSERT_TRUE(WaitFirstRow(1, name, mark_b, std::chrono::seconds(120)))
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
  // "Sync once" button now and then. The contents are compared only once
  // names, sizes and modes agree: hashing a large file that is still on its
  // way at every look would keep a busy machine busier.
  bool FoldersMeet(const std::string& folder_a, const std::string& folder_b) {
    auto next_pass = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    return WaitUntil([&] {
      if (std::chrono::steady_clock::now() >= next_pass) {
        (void)device(0).Click(main_[0], kSyncOnceX, kToolY);
        next_pass = std::chrono::steady_clock::now() + std::chrono::seconds(5);
      }
      return WalkFolder(folder_a, false) == WalkFolder(folder_b, false) &&
             WalkFolder(folder_a) == WalkFolder(folder_b);
    }, std::chrono::seconds(180), kDevicePoll);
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

  // Afterwards the row on both reads "Last sync ...": the sync idle, with no
  // error and no moving files, where a sync that never completed says "No
  // remote sync folders". A pass that met the other device's own pass is
  // asked for again with "Sync once".
  for (int i = 0; i < 2; ++i) {
    auto next_pass = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    std::string state;
    const bool idle = WaitUntil([&] {
      if (std::chrono::steady_clock::now() >= next_pass) {
        (void)device(i).Click(main_[i], kSyncOnceX, kToolY);
        next_pass = std::chrono::steady_clock::now() + std::chrono::seconds(5);
      }
      state = ReadText(i, main_[i], kStateLeft, kRow0Top, kStateWidth, kRowHeight);
      return state.find("Last sync") != std::string::npos;
    }, kScreenLimit, kDevicePoll);
    (void)device(i).Screenshot("idle");
    EXPECT_TRUE(idle) << "the sync on " << device(i).name()
                      << " is not shown idle (its state reads \"" << state << "\")";
  }
}

// The transfer list window (640 x 476): the file rows below a 113 px band.
// The history window (640 x 476): rows of 40 px below a 34 px band and a
// 25 px header.
constexpr int kTransferBand = 113, kHistoryTop = 34 + 25;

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

  // A large file, made beside the folder and moved in whole, goes to B;
  // while it moves its row reads its size (300.0MB) and how much of it has
  // moved ("42%"), where a waiting or indexing file reads a text instead.
  // The list is watched until the file has arrived and read afterwards
  // (reading takes longer than the move may last). B asks for a pass now and
  // then (A's window waits on the transfer list).
  const size_t big_size = size_t{300} << 20;
  WriteFile(fs::path(DeviceDir(0)) / "big.part", RandomBytes(big_size, 7));
  fs::rename(fs::path(DeviceDir(0)) / "big.part", fs::path(folder_a) / "big.bin");
  const auto arrived = [&] {
    std::error_code ec;
    return fs::file_size(fs::path(folder_b) / "big.bin", ec) == big_size;
  };
  std::vector<QImage> pictures;  // each different from the one before
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(90);
  for (int round = 0; !arrived() && std::chrono::steady_clock::now() < end; ++round) {
    if (round % 100 == 99) (void)device(1).Click(main_[1], kSyncOnceX, kToolY);
    const QImage rows = a.Grab(transfers.x + 1, transfers.y + kTransferBand, 638, 3 * kRowHeight);
    if (!rows.isNull() && (pictures.empty() || pictures.back() != rows) && pictures.size() < 2000) {
      pictures.push_back(rows);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  (void)a.Screenshot("transfer-list");
  // Read at most 30 of the pictures, spread over the whole move, from the
  // middle outwards: the file is moving in most of them, most surely in the
  // middle (a reading takes seconds on a busy machine).
  bool seen = false;
  std::string read;
  const size_t step = std::max<size_t>(1, pictures.size() / 30);
  std::vector<size_t> order;
  for (size_t k = 0; k < pictures.size(); k += step) order.push_back(k);
  const auto from_middle = [&](size_t k) {
    return k > pictures.size() / 2 ? k - pictures.size() / 2 : pictures.size() / 2 - k;
  };
  std::stable_sort(order.begin(), order.end(),
                   [&](size_t x, size_t y) { return from_middle(x) < from_middle(y); });
  for (size_t n = 0; n < order.size() && !seen; ++n) {
    read = ReadText(pictures[order[n]]);
    std::string squeezed;
    for (char c : read) {
      if (c != ' ') squeezed += c;
    }
    const size_t percent = squeezed.find('%');
    seen = percent != std::string::npos && percent > 0 && isdigit(squeezed[percent - 1]) &&
           squeezed.find("300") != std::string::npos;
  }
  EXPECT_TRUE(seen) << "the transfer list never showed the large file moving (" << pictures.size()
                    << " pictures; the last read \"" << read << "\")";
  ASSERT_TRUE(a.Click(transfers, 640 - 12, 12));  // its close button
  ASSERT_TRUE(a.WaitNoWindow("QoTransferList", 640, 476));
  ASSERT_TRUE(FoldersMeet(folder_a, folder_b))
      << DescribeDifference(WalkFolder(folder_a), WalkFolder(folder_b));

  // B: the history lists what arrived, one event a row. The window reads the
  // records once, when it opens, and the last arrival's record may be
  // written just after its file is in place: open it again until both show.
  DesktopDevice& b = device(1);
  int rows = 0;
  const auto history_end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  for (;;) {
    ASSERT_TRUE(b.Click(main_[1], kHistoryX, kToolY));
    const XWindow history = b.WaitWindow("QoHistoryDlg", 640, 476);
    ASSERT_TRUE(history.valid()) << "no history window";
    const bool listed = WaitUntil(
        [&] {
          for (rows = 0; rows < 8; ++rows) {
            if (TextWidth(1, history, 1, kHistoryTop + rows * kRowHeight, 600, kRowHeight) == 0) {
              break;
            }
          }
          return rows >= 2;
        },
        std::chrono::seconds(10), kDevicePoll);
    if (listed || std::chrono::steady_clock::now() >= history_end) break;
    ASSERT_TRUE(b.Click(history, 640 - 12, 12));  // its close button
    ASSERT_TRUE(b.WaitNoWindow("QoHistoryDlg", 640, 476));
  }
  (void)b.Screenshot("history");
  EXPECT_GE(rows, 2) << "the history lists " << rows << " events";
}

}  // namespace
}  // namespace qn
