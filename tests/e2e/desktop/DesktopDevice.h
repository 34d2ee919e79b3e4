// One device of the desktop end-to-end tests: a private X server (Xvfb) with
// trayer as its tray host, and the desktop program started in a network
// namespace with a home, XDG folders and a display of its own. The program
// is driven from outside with real X input (xdotool: windows found by their
// titles, clicks at positions inside them, typed text and keys), and the
// screen is saved as PNG pictures along the way.
//
// Everything started here is ended by the destructor (the program, anything
// it left running that this process adopted, trayer, Xvfb), also when a
// check failed half-way.
#ifndef QN_TESTS_E2E_DESKTOP_DESKTOP_DEVICE_H_
#define QN_TESTS_E2E_DESKTOP_DESKTOP_DEVICE_H_

#include <stddef.h>
#include <stdint.h>
#include <sys/types.h>

#include <QImage>

#include <chrono>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace qn {

// A window on the screen: its X id and its place (root coordinates).
struct XWindow {
  std::string id;
  int x = 0, y = 0, width = 0, height = 0;
  bool valid() const { return !id.empty(); }
};

// The output and exit status of a finished helper program.
struct RunResult {
  int status = -1;  // the exit code; -1 when it did not start or end normally
  std::string out;
};

// Runs |argv| without a shell, with |env| added to this process's
// environment, and waits at most |limit| for it (then kills it).
RunResult RunProgram(const std::vector<std::string>& argv,
                     const std::map<std::string, std::string>& env = {},
                     std::chrono::milliseconds limit = std::chrono::seconds(20));

// Makes this process the reaper of the programs its children leave behind
// (the updater starts the new program detached), so the tests can wait for
// them and end them. Idempotent.
void BecomeSubreaper();

// How long a window may take to come or go: the Debug build starting its
// kernel, or answering a click with a request to the kernel, on a machine
// whose cores are all busy.
constexpr std::chrono::seconds kWindowLimit{90};

class DesktopDevice {
 public:
  // |name| names the device in messages and pictures; |ns| is the network
  // namespace for the program ("" runs it in this one); |dir| the device's
  // private folder (home, XDG folders, logs); |artifacts| the folder for
  // its screenshots.
  DesktopDevice(std::string name, std::string ns, std::string dir, std::string artifacts);
  ~DesktopDevice();
  DesktopDevice(const DesktopDevice&) = delete;
  DesktopDevice& operator=(const DesktopDevice&) = delete;

  // Starts Xvfb on a display number it finds free, then trayer on it, and
  // waits until trayer owns the system tray. False, with |error| set, when
  // either cannot start.
  bool StartDisplay(std::string* error);
  const std::string& display() const { return display_; }
  const std::string& name() const { return name_; }

  // The device's folders.
  std::string home() const { return dir_ + "/home"; }
  std::string data_dir() const { return dir_ + "/data/mirabel"; }
  std::string config_file() const { return dir_ + "/config/mirabel/mirabel.ini"; }
  std::string log_file() const { return data_dir() + "/Log/mirabel.log"; }
  std::string backup_root() const { return home() + "/MirabelBackup"; }

  // The program's log, read as it grows. A mark is the log's length at a
  // moment; what the program logs afterwards lies past it.
  size_t LogMark() const;
  // Whether a line the program logged past |mark| holds |text|.
  bool Logged(const std::string& text, size_t mark) const;
  // Waits until a line past |*mark| holds |text|, then moves |*mark| to the
  // end of that line, so that the next wait looks for a later one. False
  // when none came within |limit|.
  bool WaitLog(const std::string& text, size_t* mark, std::chrono::milliseconds limit);

  // An extra variable for the program's environment (before StartApp).
  void SetEnv(const std::string& name, const std::string& value) { extra_env_[name] = value; }
  // Runs |command| (as "sh -c") inside the program's own namespace before
  // the program, e.g. a bind mount; "$@" is the program's command line.
  void SetPrelude(const std::string& command) { prelude_ = command; }

  // Starts |program| with |args|. False when it could not be started.
  bool StartApp(const std::string& program, const std::vector<std::string>& args = {});
  pid_t app_pid() const { return app_pid_; }
  // Takes |pid| (a child or an adopted orphan) as the running program.
  void AdoptApp(pid_t pid) { app_pid_ = pid; }
  // Waits for the program to end; its wait status, or -1 when it still runs
  // after |limit|.
  int WaitAppExit(std::chrono::milliseconds limit);
  // Ends the program: SIGTERM, then SIGKILL after 10 s.
  void StopApp();

  // Visible windows whose title is exactly |title|, with their places.
  std::vector<XWindow> Windows(const std::string& title);
  // Waits for a visible window titled |title| (and, when |width| > 0, of that
  // size); an invalid window when none came within |limit|.
  XWindow WaitWindow(const std::string& title, int width = 0, int height = 0,
                     std::chrono::milliseconds limit = kWindowLimit);
  // Waits until no visible window titled |title| (of that size) is left.
  bool WaitNoWindow(const std::string& title, int width = 0, int height = 0,
                    std::chrono::milliseconds limit = kWindowLimit);
  // The window of the program that trayer holds as a tray icon; invalid
  // when none is docked.
  XWindow TrayIcon();

  // Real input. Positions are relative to |window|'s top left corner.
  bool Click(const XWindow& window, int x, int y, int button = 1);
  bool Focus(const XWindow& window);
  bool Type(const std::string& text);
  // Key names as xdotool knows them ("Return", "Tab", "ctrl+a").
  bool Key(const std::string& keys);

  // The screen's pixels in a rectangle (root coordinates); a null image
  // when they cannot be read.
  QImage Grab(int x, int y, int width, int height);
  // The same once the rectangle holds still: a window that repaints puts its
  // new picture on the screen piece by piece, and a picture taken meanwhile
  // is half old, half new. Taken again until two in a row agree (at most a
  // few seconds; then the last one).
  QImage GrabSettled(int x, int y, int width, int height);
  // The colour (0xRRGGBB) of the screen at (x, y), root coordinates; -1
  // when it cannot be read.
  int64_t Pixel(int x, int y);

  // Saves the screen as "<artifacts>/<name>-<label>.png"; the path, or ""
  // when the picture could not be taken.
  std::string Screenshot(const std::string& label);

  // What to print when a check failed: the windows on the screen, the end of
  // the program's log and its own output.
  std::string Diagnostics();

 private:
  RunResult XTool(const std::vector<std::string>& args);
  void StopAll();

  std::string name_, ns_, dir_, artifacts_;
  std::string display_;
  std::map<std::string, std::string> extra_env_;
  std::string prelude_;
  pid_t xvfb_pid_ = -1;
  pid_t trayer_pid_ = -1;
  pid_t app_pid_ = -1;
  int shot_ = 0;
};

}  // namespace qn

#endif  // QN_TESTS_E2E_DESKTOP_DESKTOP_DEVICE_H_
