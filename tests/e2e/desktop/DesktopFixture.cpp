#include "tests/e2e/desktop/DesktopFixture.h"

#include <ctype.h>
#include <sys/wait.h>

#include <algorithm>
#include <filesystem>
#include <sstream>
#include <thread>

#include "tests/e2e/DriverDevice.h"

namespace qn {

namespace fs = std::filesystem;

void DesktopFixture::MakeDevices(int devices) {
  if (geteuid() != 0) {
    GTEST_SKIP() << "needs root to make network namespaces; skipped";
  }
  lan_ = std::make_unique<NetnsLan>(devices, "qn-desktop");
  if (!lan_->made()) GTEST_SKIP() << "network namespaces could not be made; skipped";
  const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
  artifacts_ = std::string(DESKTOP_ARTIFACT_ROOT) + "/" + info->name() + "-" +
               std::to_string(getpid());
  token_ = "Desktop" + std::to_string(getpid()) + "Token";
  BecomeSubreaper();
  for (int i = 0; i < devices; ++i) {
    const std::string name(1, static_cast<char>('A' + i));
    devices_.push_back(
        std::make_unique<DesktopDevice>(name, lan_->Ns(i), DeviceDir(i), artifacts_));
    std::string error;
    if (!devices_.back()->StartDisplay(&error)) {
      GTEST_SKIP() << "no X display with a tray host for device " << name << ": " << error;
    }
  }
}

std::string DesktopFixture::DeviceDir(int i) const {
  return lan_->dir() + "/" + static_cast<char>('a' + i);
}

void DesktopFixture::TearDown() {
  if (HasFailure()) {
    for (auto& d : devices_) (void)d->Screenshot("at-failure");
    ADD_FAILURE() << Diagnostics() << "\nscreenshots kept in " << artifacts_;
  }
  devices_.clear();
  // Programs the updater left behind were adopted by this process: reap
  // those that ended.
  while (waitpid(-1, nullptr, WNOHANG) > 0) {
  }
  if (!HasFailure() && !artifacts_.empty()) {
    std::error_code ec;
    fs::remove_all(artifacts_, ec);
  }
  lan_.reset();
}

std::string DesktopFixture::ReadText(int i, const XWindow& window, int x, int y, int w, int h) {
  return ReadText(device(i).GrabSettled(window.x + x, window.y + y, w, h));
}

std::string DesktopFixture::ReadText(const QImage& picture) {
  if (picture.isNull()) return "";
  // Interface text is small: tesseract reads it best four times as large,
  // in grey.
  const QImage large =
      picture.convertToFormat(QImage::Format_Grayscale8)
          .scaled(picture.width() * 4, picture.height() * 4, Qt::IgnoreAspectRatio,
                  Qt::SmoothTransformation);
  std::error_code ec;
  fs::create_directories(artifacts_, ec);
  const std::string path = artifacts_ + "/reading-" + std::to_string(++readings_) + ".png";
  if (!large.save(QString::fromStdString(path), "PNG")) return "";
  // One thread: tesseract's OpenMP workers spin while they wait for each
  // other, and on a machine whose cores are all busy one reading then takes
  // minutes instead of seconds.
  const RunResult read = RunProgram({"tesseract", path, "stdout", "-l", "eng", "--psm", "6"},
                                    {{"OMP_THREAD_LIMIT", "1"}}, kReadLimit);
  fs::remove(path, ec);
  if (read.status != 0) return "";
  std::string text;
  for (char c : read.out) {
    if (isspace(static_cast<unsigned char>(c))) {
      if (!text.empty() && text.back() != ' ') text += ' ';
    } else {
      text += c;
    }
  }
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

bool DesktopFixture::ShowsPicture(int i, const XWindow& window, int x, int y, int w, int h) {
  const QImage image = device(i).Grab(window.x + x, window.y + y, w, h);
  if (image.isNull()) return false;
  const QRgb first = image.pixel(0, 0) & 0xFFFFFF;
  for (int py = 0; py < image.height(); ++py) {
    for (int px = 0; px < image.width(); ++px) {
      if ((image.pixel(px, py) & 0xFFFFFF) != first) return true;
    }
  }
  return false;
}

int DesktopFixture::TextWidth(int i, const XWindow& window, int x, int y, int w, int h) {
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

std::string DesktopFixture::Diagnostics() {
  std::string out;
  for (auto& d : devices_) out += d->Diagnostics();
  return out;
}

XWindow DesktopFixture::FirstStart(int i) {
  DesktopDevice& d = device(i);
  if (!d.StartApp(MIRABEL_PROGRAM)) {
    ADD_FAILURE() << "mirabel did not start on " << d.name();
    return XWindow();
  }
  XWindow wizard = d.WaitWindow("Mirabel", kWizardWidth, kWizardHeight);
  if (!wizard.valid()) {
    ADD_FAILURE() << "no first-run wizard on " << d.name();
    return XWindow();
  }
  (void)d.Screenshot("wizard");
  // The token field lies at (36, 74), 327 x 22 pixels.
  (void)d.Focus(wizard);
  (void)d.Click(wizard, 36 + 160, 74 + 11);
  (void)d.Type(token_);
  (void)d.Key("Return");
  if (!d.WaitNoWindow("Mirabel", kWizardWidth, kWizardHeight)) {
    ADD_FAILURE() << "the wizard did not take the token on " << d.name();
    return XWindow();
  }
  XWindow main = d.WaitWindow("Mirabel", kMainWidth, kMainHeight);
  if (!main.valid()) ADD_FAILURE() << "no main window after the wizard on " << d.name();
  return main;
}

XWindow DesktopFixture::WaitTrayIcon(int i) {
  XWindow icon;
  (void)WaitUntil([&] {
    icon = device(i).TrayIcon();
    return icon.valid();
  }, kWindowLimit, kDevicePoll);
  return icon;
}

void DesktopFixture::ChooseTrayCommand(int i, int steps, bool from_end) {
  DesktopDevice& d = device(i);
  const XWindow icon = WaitTrayIcon(i);
  ASSERT_TRUE(icon.valid()) << "no tray icon on " << d.name();
  // The menu grabs the keyboard once it is up; it is the program's only
  // visible window named after the program. A click that comes while the
  // last menu is still closing is lost, so it is repeated a few times; not
  // sooner than a busy machine takes to show the menu, as a click on the
  // icon while it is up would close it again.
  bool shown = false;
  for (int attempt = 0; attempt < 5 && !shown; ++attempt) {
    ASSERT_TRUE(d.Click(icon, icon.width / 2, icon.height / 2, 3));
    shown = WaitUntil([&] { return !d.Windows("mirabel").empty(); }, std::chrono::seconds(15),
                      kDevicePoll);
  }
  ASSERT_TRUE(shown) << "no tray menu on " << d.name();
  (void)d.Screenshot("tray-menu");
  for (int s = 0; s < steps; ++s) ASSERT_TRUE(d.Key(from_end ? "Up" : "Down"));
  ASSERT_TRUE(d.Key("Return"));
}

}  // namespace qn
