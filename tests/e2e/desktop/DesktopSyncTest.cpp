// Two devices of one account, each on its own display and network
// namespace: a sync made on one through the sync page is joined on the other
// through the sync-to-local dialog, and the files arrive.
#include <sys/stat.h>

#include <filesystem>
#include <algorithm>
#include <fstream>
#include <set>

#include "tests/e2e/DriverDevice.h"
#include "tests/e2e/desktop/DesktopFixture.h"
#include "ui/skin/SkinCatalog.h"

namespace qn {
namespace {

namespace fs = std::filesystem;

void WriteFile(const fs::path& path, const std::string& content) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << content;
}

int64_t SkinPixel(unsigned id) { return skin::SkinColour(id) & 0xFFFFFF; }

// Places in the main window (850 x 568) that its layout fixes. The pages lie
// at (1, 80); the sync list 38 px below the page's top, under a 28 px
// header, with rows of 40 px; its columns span 763 px before the 40 px
// action column and the menu column.
constexpr int kAddButtonX = 1 + 848 - 143 / 2, kAddButtonY = 80 + 39 / 2;
constexpr int kSyncOnceX = 1 + 33 + 21, kToolY = 80 + 4 + 15;
constexpr int kRow0Top = 80 + 38 + 28, kRowHeight = 40;
constexpr int kStateLeft = 1 + 340 + 172, kStateWidth = 251;
constexpr int kActionX = 1 + 763 + 20;
constexpr int kMenuLeft = 1 + 803, kMenuWidth = 45;
constexpr unsigned kMenuImage = 363, kErrorImage = 364, kUpImage = 460, kDownImage = 461;

class DesktopSyncTest : public DesktopFixture {
 protected:
  void SetUp() override { MakeDevices(2); }

  // Whether the rectangle (x, y, w, h) of |window| on device |i| shows any
  // of |colours|.
  bool Shows(int i, const XWindow& window, int x, int y, int w, int h,
             const std::set<int64_t>& colours) {
    const QImage image = device(i).Grab(window.x + x, window.y + y, w, h);
    for (int py = 0; py < image.height(); ++py) {
      for (int px = 0; px < image.width(); ++px) {
        if (colours.count(image.pixel(px, py) & 0xFFFFFF) != 0) return true;
      }
    }
    return false;
  }
  // The width of the dark (text) pixels in the rectangle (x, y, w, h) of
  // |window| on device |i|; 0 when there are none.
  int TextWidth(int i, const XWindow& window, int x, int y, int w, int h) {
    const QImage image = device(i).Grab(window.x + x, window.y + y, w, h);
    int left = image.width(), right = -1;
    for (int py = 0; py < image.height(); ++py) {
      for (int px = 0; px < image.width(); ++px) {
        if (qGray(image.pixel(px, py)) >= 100) continue;
        left = std::min(left, px);
        right = std::max(right, px);
      }
    }
    return right < left ? 0 : right - left + 1;
  }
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
    ASSERT_TRUE(a.Click(main_[0], kAddButtonX, kAddButtonY));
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

}  // namespace
}  // namespace qn
