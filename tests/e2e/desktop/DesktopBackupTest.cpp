// A backup made on one device through the create-backup wizard, with the
// other device of the account as its destination, lands under that device's
// backup root.
#include <filesystem>
#include <fstream>
#include <iostream>
#include <random>
#include <thread>

#include "tests/e2e/DriverDevice.h"
#include "tests/e2e/desktop/DesktopFixture.h"

namespace qn {
namespace {

namespace fs = std::filesystem;

// The create-backup wizard (400 x 315): the source field and Next on the
// first step; on the second the device list at (30, 120) with one 96 x 84
// cell per device (this device first, as the kernel lists it), Previous and
// OK.
constexpr int kWizardW = 400, kWizardH = 315;
constexpr int kSourceX = 63 + 118, kSourceY = 239 + 11;
constexpr int kNextX = 400 - 88 + 40, kNextY = 315 - 35 + 14;
constexpr int kPreviousX = 8 + 40, kPreviousY = 315 - 35 + 14;
constexpr int kOkX = 400 - 92 + 38, kOkY = 315 - 38 + 13;
constexpr int kListX = 30, kListY = 120, kCellW = 96, kCellH = 84;
// The lower part of a cell, with the device's name: below the picture the
// wizard shows while the list is empty.
constexpr int kLabelTop = 30;

class DesktopBackupTest : public DesktopFixture {
 protected:
  void SetUp() override { MakeDevices(2); }
};

TEST_F(DesktopBackupTest, BackupMadeOnOneDeviceLandsUnderTheOthersBackupRoot) {
  const std::string source = DeviceDir(1) + "/photos";
  WriteFile(fs::path(source) / "p1.jpg", RandomBytes(100000, 2));
  WriteFile(fs::path(source) / "album/p2.jpg", RandomBytes(5000, 3));
  const XWindow main_a = FirstStart(0);
  ASSERT_TRUE(main_a.valid());
  const XWindow main_b = FirstStart(1);
  ASSERT_TRUE(main_b.valid());
  DesktopDevice& b = device(1);

  // B: the backup page's button opens the wizard; the source is typed.
  ASSERT_TRUE(b.Click(main_b, kBackupTabX, kTabY));
  ASSERT_TRUE(b.Click(main_b, kPageButtonX, kPageButtonY));
  const XWindow wizard = b.WaitWindow("QoCreateBackupDlg", kWizardW, kWizardH);
  ASSERT_TRUE(wizard.valid()) << "no create-backup wizard";
  ASSERT_TRUE(b.Click(wizard, kSourceX, kSourceY));
  ASSERT_TRUE(b.Type(source));
  (void)b.Screenshot("backup-source");

  // Next lists the account's online devices; A joins the list once B knows
  // it is online (Previous and Next ask again, every few seconds).
  auto next_ask = std::chrono::steady_clock::now();
  bool asked = false;
  const bool listed = WaitUntil([&] {
    if (std::chrono::steady_clock::now() >= next_ask) {
      if (asked) (void)b.Click(wizard, kPreviousX, kPreviousY);
      (void)b.Click(wizard, kNextX, kNextY);
      asked = true;
      next_ask = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    }
    // A picture in the second cell, on the second step (its heading asks
    // which device): A listed. The heading is read only once the picture is
    // there, as a reading takes seconds on a busy machine.
    return ShowsPicture(1, wizard, kListX + kCellW, kListY + kLabelTop, kCellW,
                        kCellH - kLabelTop) &&
           ReadText(1, wizard, 36, 40, 354, 26).find("device") != std::string::npos;
  }, std::chrono::seconds(120), kDevicePoll);
  (void)b.Screenshot("backup-devices");
  ASSERT_TRUE(listed) << "A was not offered as a destination";
  ASSERT_TRUE(b.Click(wizard, kListX + kCellW + kCellW / 2, kListY + 30));
  // OK adds A as the destination. A refusal is shown in a message box and
  // the wizard stays; the user closes the box and tries again (a request
  // sent just after A came online can time out).
  bool taken = false;
  int refusals = 0;
  for (int attempt = 0; attempt < 3 && !taken; ++attempt) {
    ASSERT_TRUE(b.Click(wizard, kOkX, kOkY));
    // The wizard waits for A's answer: it goes, or a box says why not.
    std::vector<XWindow> boxes;
    ASSERT_TRUE(WaitUntil([&] {
      taken = b.Windows("QoCreateBackupDlg").empty();
      if (!taken) boxes = b.Windows("QoMessageBox");
      return taken || !boxes.empty();
    }, kWindowLimit, kDevicePoll)) << "the wizard neither took the destination nor said why";
    if (taken) continue;
    ++refusals;
    (void)b.Screenshot("refused");
    (void)b.Focus(boxes.front());
    (void)b.Key("Return");
    ASSERT_TRUE(b.WaitNoWindow("QoMessageBox"));
    std::this_thread::sleep_for(std::chrono::seconds(2));
  }
  ASSERT_TRUE(taken) << "the wizard did not take the destination (" << refusals << " refusals)";
  if (refusals > 0) std::cout << "the destination was refused " << refusals << " times first\n";
  (void)b.Screenshot("backup-made");

  // The copy: a folder below A's backup root equal to the source.
  const FolderState wanted = WalkFolder(source);
  std::string copy;
  const bool landed = WaitUntil([&] {
    std::error_code ec;
    for (fs::recursive_directory_iterator it(device(0).backup_root(), ec), end; !ec && it != end;
         it.increment(ec)) {
      if (it->is_directory() && WalkFolder(it->path().string()) == wanted) {
        copy = it->path().string();
        return true;
      }
    }
    return false;
  }, std::chrono::seconds(180), kDevicePoll);
  ASSERT_TRUE(landed) << "no copy under " << device(0).backup_root() << ":\n"
                      << DescribeDifference(wanted, WalkFolder(device(0).backup_root()));
}

}  // namespace
}  // namespace qn
