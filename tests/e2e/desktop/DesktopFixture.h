// The frame of the desktop end-to-end tests: a private LAN of network
// namespaces, one DesktopDevice per namespace, a folder for the screenshots
// (kept, and named in the failure message, when the test fails; removed when
// it passes), and the steps every test starts with.
#ifndef QN_TESTS_E2E_DESKTOP_DESKTOP_FIXTURE_H_
#define QN_TESTS_E2E_DESKTOP_DESKTOP_FIXTURE_H_

#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "tests/e2e/desktop/DesktopDevice.h"
#include "tests/libevent/NetnsLan.h"

namespace qn {

class DesktopFixture : public ::testing::Test {
 protected:
  // How long one reading of the screen may take (tesseract on a busy
  // machine), and how long a test goes on reading a place until it shows
  // what the program said it did (in its log) a moment before.
  static constexpr std::chrono::seconds kReadLimit{60};
  static constexpr std::chrono::seconds kScreenLimit{90};

  // The sizes the program gives its main window and first-run wizard; two
  // windows share the title "Mirabel", the size tells them apart.
  static constexpr int kMainWidth = 850, kMainHeight = 568;
  static constexpr int kWizardWidth = 400, kWizardHeight = 210;
  // Places in the main window that its layout fixes. The pages lie at
  // (1, 80): the button at the top right of each page (add a sync, create a
  // backup), the tool buttons "Sync once" and "History"; the list 38 px
  // below the page's top, under a 28 px header, with rows of 40 px. The tab
  // strip's tabs are 84 px wide from x 266.
  static constexpr int kPageButtonX = 1 + 848 - 143 / 2, kPageButtonY = 80 + 39 / 2;
  static constexpr int kSyncOnceX = 1 + 33 + 21, kHistoryX = 1 + 83 + 21, kToolY = 80 + 4 + 15;
  static constexpr int kRow0Top = 80 + 38 + 28, kRowHeight = 40;
  static constexpr int kBackupTabX = 266 + 84 + 42, kTabY = 40;

  // Makes |devices| namespaces and, for each, a display with a tray host.
  // Skips the test (with the reason) where that cannot be done.
  void MakeDevices(int devices);
  void TearDown() override;

  DesktopDevice& device(int i) { return *devices_[static_cast<size_t>(i)]; }
  const std::string& token() const { return token_; }
  // The device's private folder (for test files beside its home).
  std::string DeviceDir(int i) const;

  // Starts the program on device |i| for the first time and answers its
  // first-run wizard with the account token; returns the main window.
  XWindow FirstStart(int i);
  // Waits until the program's tray icon is docked in trayer.
  XWindow WaitTrayIcon(int i);
  // Picks a command of the tray menu by its place in the menu (the first
  // item is 1; "Up" counts from the end when |from_end|).
  void ChooseTrayCommand(int i, int steps, bool from_end);

  // The text a person reads in the rectangle (x, y, w, h) of |window| on
  // device |i|, read from the screen with tesseract (English); "" when
  // nothing could be read. Line breaks and runs of spaces come out as one
  // space.
  std::string ReadText(int i, const XWindow& window, int x, int y, int w, int h);
  // The same for a picture taken from the screen before.
  std::string ReadText(const QImage& picture);
  // Whether that rectangle shows a picture: more than one colour in it (an
  // empty spot is all one colour).
  bool ShowsPicture(int i, const XWindow& window, int x, int y, int w, int h);
  // The width of the dark (text) pixels in that rectangle; 0 when none.
  int TextWidth(int i, const XWindow& window, int x, int y, int w, int h);

  // Everything worth printing when a check failed.
  std::string Diagnostics();

  std::unique_ptr<NetnsLan> lan_;
  std::vector<std::unique_ptr<DesktopDevice>> devices_;
  std::string artifacts_;
  std::string token_;
  int readings_ = 0;
};

}  // namespace qn

#endif  // QN_TESTS_E2E_DESKTOP_DESKTOP_FIXTURE_H_
