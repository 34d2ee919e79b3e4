/*
 * Runs and ends the helper processes of one desktop test device, reads the program's log as it
 * grows, and looks at and drives its X display. Every child goes through Spawn, which keeps the
 * parent's environment except for the keys it overrides; WaitChild and EndChild reap them, and the
 * pids stay in the device's fields so StopAll can end whatever is still running. StartDisplay must
 * succeed before StartApp or any window, input or picture call, as those all use display_. Windows
 * are found through xdotool and then checked with direct XCB queries on a short-lived XConnection
 * per call.
 */
#include "tests/e2e/desktop/DesktopDevice.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <xcb/xcb.h>

#include <QImage>

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <thread>

#include "tests/utils/WaitUntil.h"

// The process's own environment, which Spawn copies into each child's environment before adding
// its overrides.
extern char** environ;

namespace qn {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using test::WaitUntil;

// Forks and runs |argv| with this process's environment plus |env|. The
// child dies with this process; its standard output and error go to |out_fd|
// (or /dev/null when -1); |keep_fd| stays open in it; it starts in |cwd|
// when given. Returns the pid, -1 when the fork failed.
pid_t Spawn(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env,
            int out_fd, int keep_fd, const std::string& cwd = "") {
  // Everything the child needs is prepared before the fork.
  std::vector<std::string> env_texts;
  // An inherited entry is dropped when |env| has the same key, so DISPLAY=:0 in this process
  // becomes DISPLAY=:5 in the child when |env| maps DISPLAY to ":5"; an empty value still sets the
  // variable, as "WAYLAND_DISPLAY=".
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string entry(*e);
    const std::string key = entry.substr(0, entry.find('='));
    if (env.count(key) == 0) env_texts.push_back(entry);
  }
  // The overrides follow the kept entries, and both lists end with the nullptr that execvpe
  // expects.
  for (const auto& [key, value] : env) env_texts.push_back(key + "=" + value);
  std::vector<char*> envp;
  // The pointers point into env_texts and args, which stay alive until exec replaces the process
  // image.
  for (std::string& e : env_texts) envp.push_back(&e[0]);
  envp.push_back(nullptr);
  std::vector<std::string> args(argv);
  std::vector<char*> args_p;
  for (std::string& a : args) args_p.push_back(&a[0]);
  args_p.push_back(nullptr);

  // The parent's pid is taken before the fork so the child can tell whether it was orphaned before
  // the death signal was set up.
  const pid_t parent = getpid();
  const pid_t pid = fork();
  if (pid != 0) return pid;
  // From here on the code runs only in the child; PR_SET_PDEATHSIG makes it receive SIGKILL when
  // the forking thread goes.
  prctl(PR_SET_PDEATHSIG, SIGKILL);
  // If the parent had already died before the prctl call, no signal would ever come, so the child
  // leaves at once.
  if (getppid() != parent) _exit(1);
  const int null_fd = open("/dev/null", O_RDWR);
  dup2(null_fd, 0);
  dup2(out_fd >= 0 ? out_fd : null_fd, 1);
  dup2(out_fd >= 0 ? out_fd : null_fd, 2);
  // Every inherited descriptor above stderr up to 1023 is closed except |keep_fd|, which Xvfb
  // needs for -displayfd.
  for (int fd = 3; fd < 1024; ++fd) {
    if (fd != keep_fd) close(fd);
  }
  // Exit codes 126 (cannot change folder) and 127 (exec failed) follow the shell's convention, and
  // RunProgram reports them as the status.
  if (!cwd.empty() && chdir(cwd.c_str()) != 0) _exit(126);
  execvpe(args_p[0], args_p.data(), envp.data());
  _exit(127);
}

// Waits up to |limit| for child |pid|; its wait status, or -1.
int WaitChild(pid_t pid, std::chrono::milliseconds limit) {
  int status = 0;
  pid_t done = 0;  // stays 0 while the child runs; below 0 when it cannot be waited for
  // waitpid with WNOHANG is tried every 20 ms; it returns the pid once the child is reaped and -1
  // when it cannot be waited for, and either ends the wait.
  const bool ended = WaitUntil([&] { return (done = waitpid(pid, &status, WNOHANG)) != 0; },
                               limit, std::chrono::milliseconds(20));
  // A wait that timed out and a failed waitpid both give -1.
  return ended && done == pid ? status : -1;
}

// SIGTERM, then SIGKILL after |grace|; the pid becomes -1.
void EndChild(pid_t* pid, std::chrono::milliseconds grace) {
  // Pids at or below zero stand for "not running" (never started, failed fork, already ended), so
  // calling this twice is harmless.
  if (*pid <= 0) return;
  kill(*pid, SIGTERM);
  // -1 covers both a child still alive after |grace| and one that cannot be waited for; either way
  // it gets SIGKILL.
  if (WaitChild(*pid, grace) == -1) {
    kill(*pid, SIGKILL);
    (void)WaitChild(*pid, std::chrono::seconds(5));
  }
  *pid = -1;
}

// The last |lines| lines of a file, each ending in '\n'; empty when the file cannot be read.
std::string Tail(const std::string& path, size_t lines) {
  std::ifstream in(path, std::ios::binary);
  std::vector<std::string> all;
  std::string line;
  while (std::getline(in, line)) all.push_back(line);
  std::string out;
  // With 50 lines and |lines| 30 the copy starts at index 20; with fewer lines than asked for it
  // starts at 0.
  for (size_t i = all.size() > lines ? all.size() - lines : 0; i < all.size(); ++i) {
    out += all[i] + "\n";
  }
  return out;
}

// The log's text past |mark| up to its last complete line (the logger may be
// half-way through writing one).
std::string LogPast(const std::string& path, size_t mark) {
  std::ifstream in(path, std::ios::binary);
  // The read starts at byte |mark|, a length taken earlier by LogMark.
  if (!in.seekg(static_cast<std::streamoff>(mark))) return "";
  std::ostringstream out;
  out << in.rdbuf();
  std::string text = out.str();
  // Anything after the last newline is cut off, so "a\nb" gives "a\n" and text with no newline
  // gives "".
  const size_t end = text.rfind('\n');
  text.resize(end == std::string::npos ? 0 : end + 1);
  return text;
}

// A connection to one X display, closed when it goes.
class XConnection {
 public:
  // A connection is made to the X display named by |display|; ok() must be checked before any
  // other call is used.
  explicit XConnection(const std::string& display)
      : connection_(xcb_connect(display.c_str(), nullptr)) {}
  ~XConnection() { xcb_disconnect(connection_); }
  bool ok() const { return xcb_connection_has_error(connection_) == 0; }
  xcb_connection_t* get() const { return connection_; }
  xcb_screen_t* screen() const { return xcb_setup_roots_iterator(xcb_get_setup(connection_)).data; }

  // The X atom interned for |name| (it is created if new); XCB_ATOM_NONE when there is no reply.
  xcb_atom_t Atom(const char* name) {
    std::unique_ptr<xcb_intern_atom_reply_t, decltype(&free)> reply(
        xcb_intern_atom_reply(connection_,
                              xcb_intern_atom(connection_, 0, static_cast<uint16_t>(strlen(name)), name),
                              nullptr),
        &free);
    return reply ? reply->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
  }

 private:
  xcb_connection_t* connection_;
};

}  // namespace

RunResult RunProgram(const std::vector<std::string>& argv,
                     const std::map<std::string, std::string>& env,
                     std::chrono::milliseconds limit) {
  RunResult result;
  int fds[2];
  // O_CLOEXEC keeps the pipe out of other children, while the dup2 in Spawn gives this child plain
  // copies on stdout and stderr.
  if (pipe2(fds, O_CLOEXEC) != 0) return result;
  const pid_t pid = Spawn(argv, env, fds[1], -1);
  // The parent's write end is closed so read() returns 0 once the child and anything that
  // inherited its output have closed it.
  close(fds[1]);
  if (pid < 0) {
    close(fds[0]);
    return result;
  }
  const auto end = Clock::now() + limit;
  pollfd pfd{fds[0], POLLIN, 0};
  char buffer[4096];
  while (Clock::now() < end) {
    // poll waits at most 50 ms at a time so the deadline is checked often.
    if (poll(&pfd, 1, 50) <= 0) continue;
    const ssize_t n = read(fds[0], buffer, sizeof(buffer));
    // 0 is end of file; an error also ends reading.
    if (n <= 0) break;
    result.out.append(buffer, static_cast<size_t>(n));
  }
  close(fds[0]);
  // The child gets what is left of |limit|, but at least 100 ms, to exit after closing its output.
  int status = WaitChild(pid, std::max(std::chrono::milliseconds(100),
                                       std::chrono::duration_cast<std::chrono::milliseconds>(
                                           end - Clock::now())));
  // A child that still runs is killed and reaped; the result keeps the output read so far but has
  // status -1.
  if (status == -1) {
    kill(pid, SIGKILL);
    (void)WaitChild(pid, std::chrono::seconds(5));
    return result;
  }
  // An exit by signal gives -1, the same as a child that never started.
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

void BecomeSubreaper() { prctl(PR_SET_CHILD_SUBREAPER, 1); }

// Each private subfolder is created and set to mode 0700, the mode XDG_RUNTIME_DIR is required to
// have; errors are ignored, and a missing folder shows up later when the program uses it.
DesktopDevice::DesktopDevice(std::string name, std::string ns, std::string dir,
                             std::string artifacts)
    : name_(std::move(name)), ns_(std::move(ns)), dir_(std::move(dir)), artifacts_(std::move(artifacts)) {
  std::error_code ec;
  for (const char* sub : {"home", "data", "config", "cache", "runtime", "tmp"}) {
    fs::create_directories(dir_ + "/" + sub, ec);
    chmod((dir_ + "/" + sub).c_str(), 0700);
  }
  fs::create_directories(artifacts_, ec);
}

DesktopDevice::~DesktopDevice() { StopAll(); }

// The program is ended first, while its display still runs, then trayer, then Xvfb.
void DesktopDevice::StopAll() {
  StopApp();
  EndChild(&trayer_pid_, std::chrono::seconds(2));
  EndChild(&xvfb_pid_, std::chrono::seconds(2));
}

bool DesktopDevice::StartDisplay(std::string* error) {
  int fds[2];
  if (pipe(fds) != 0) {
    *error = "pipe failed";
    return false;
  }
  // Xvfb picks a free display number itself and writes it, ended by a newline, to fds[1], which
  // Spawn keeps open in the child.
  xvfb_pid_ = Spawn({"Xvfb", "-displayfd", std::to_string(fds[1]), "-nolisten", "tcp", "-screen",
                     "0", "1280x1024x24"},
                    {}, -1, fds[1]);
  close(fds[1]);
  std::string number;
  pollfd pfd{fds[0], POLLIN, 0};
  const auto end = Clock::now() + std::chrono::seconds(30);
  // The number is read one byte at a time until the newline, end of file or 30 s; an Xvfb that did
  // not start leaves it empty.
  while (Clock::now() < end) {
    if (poll(&pfd, 1, 100) <= 0) continue;
    char c;
    if (read(fds[0], &c, 1) != 1 || c == '\n') break;
    number += c;
  }
  close(fds[0]);
  // Any early return leaves trayer_pid_ and xvfb_pid_ set, and StopAll ends them later.
  if (xvfb_pid_ < 0 || number.empty()) {
    *error = "Xvfb did not start (is it installed?)";
    EndChild(&xvfb_pid_, std::chrono::seconds(1));
    return false;
  }
  display_ = ":" + number;
  trayer_pid_ = Spawn({"trayer", "--edge", "bottom", "--align", "right", "--widthtype", "request",
                       "--height", "24"},
                      {{"DISPLAY", display_}}, -1, -1);
  // trayer is the tray host once it owns the tray selection of screen 0.
  XConnection x(display_);
  if (!x.ok()) {
    *error = "cannot connect to Xvfb on " + display_;
    return false;
  }
  // Trayer counts as ready once the _NET_SYSTEM_TRAY_S0 selection has an owner; the owner is asked
  // for every 50 ms for up to 30 s.
  const xcb_atom_t tray = x.Atom("_NET_SYSTEM_TRAY_S0");
  const auto tray_end = Clock::now() + std::chrono::seconds(30);
  while (Clock::now() < tray_end) {
    std::unique_ptr<xcb_get_selection_owner_reply_t, decltype(&free)> owner(
        xcb_get_selection_owner_reply(x.get(), xcb_get_selection_owner(x.get(), tray), nullptr),
        &free);
    if (owner && owner->owner != XCB_WINDOW_NONE) return true;
    int status = 0;
    // A trayer that has exited can never take the tray, so the wait stops early and its pid is
    // cleared.
    if (trayer_pid_ > 0 && waitpid(trayer_pid_, &status, WNOHANG) == trayer_pid_) {
      trayer_pid_ = -1;
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  *error = "trayer did not take the system tray (is it installed?)";
  return false;
}

bool DesktopDevice::StartApp(const std::string& program, const std::vector<std::string>& args) {
  std::vector<std::string> argv;
  // With ns_ "n1" and a prelude, argv becomes: ip netns exec n1 sh -c "<prelude> && exec \"$@\""
  // sh <program> <args>; the trailing "sh" is $0, so "$@" holds the program and its arguments.
  if (!ns_.empty()) argv = {"ip", "netns", "exec", ns_};
  if (!prelude_.empty()) argv.insert(argv.end(), {"sh", "-c", prelude_ + " && exec \"$@\"", "sh"});
  argv.push_back(program);
  argv.insert(argv.end(), args.begin(), args.end());
  std::map<std::string, std::string> env = {
      {"HOME", home()},
      {"XDG_DATA_HOME", dir_ + "/data"},
      {"XDG_CONFIG_HOME", dir_ + "/config"},
      {"XDG_CACHE_HOME", dir_ + "/cache"},
      {"XDG_RUNTIME_DIR", dir_ + "/runtime"},
      {"TMPDIR", dir_ + "/tmp"},
      {"DISPLAY", display_},
      {"QT_QPA_PLATFORM", "xcb"},
      // No session bus: the icon goes to the X tray (trayer), not to a
      // StatusNotifier host.
      {"DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/mirabel-e2e"},
      {"WAYLAND_DISPLAY", ""},
  };
  // Variables set with SetEnv override the defaults above, DISPLAY and HOME included.
  for (const auto& [key, value] : extra_env_) env[key] = value;
  // The program's output is appended across runs; when the file cannot be opened, |out| is -1 and
  // the output goes to /dev/null.
  const int out = open((dir_ + "/program-output.txt").c_str(),
                       O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  app_pid_ = Spawn(argv, env, out, -1, home());
  if (out >= 0) close(out);
  return app_pid_ > 0;
}

int DesktopDevice::WaitAppExit(std::chrono::milliseconds limit) {
  // app_pid_ is cleared only once the program is reaped, so a later StopApp still ends a program
  // that outlived |limit|.
  if (app_pid_ <= 0) return -1;
  const int status = WaitChild(app_pid_, limit);
  if (status != -1) app_pid_ = -1;
  return status;
}

void DesktopDevice::StopApp() { EndChild(&app_pid_, std::chrono::seconds(10)); }

size_t DesktopDevice::LogMark() const {
  std::error_code ec;
  // A log that does not exist yet gives mark 0, so everything logged later counts as past it.
  const uintmax_t size = fs::file_size(log_file(), ec);
  return ec ? 0 : static_cast<size_t>(size);
}

bool DesktopDevice::Logged(const std::string& text, size_t mark) const {
  return LogPast(log_file(), mark).find(text) != std::string::npos;
}

bool DesktopDevice::WaitLog(const std::string& text, size_t* mark,
                            std::chrono::milliseconds limit) {
  return WaitUntil(
      [&] {
        // LogPast returns whole lines only, so the find for '\n' after the match always succeeds;
        // with *mark at 100, past "abc\nxyz text\n" and text "text", the match is at 8, the
        // newline at 12, and *mark becomes 113.
        const std::string past = LogPast(log_file(), *mark);
        const size_t at = past.find(text);
        if (at == std::string::npos) return false;
        *mark += past.find('\n', at) + 1;
        return true;
      },
      limit, std::chrono::milliseconds(100));
}

RunResult DesktopDevice::XTool(const std::vector<std::string>& args) {
  std::vector<std::string> argv = {"xdotool"};
  argv.insert(argv.end(), args.begin(), args.end());
  return RunProgram(argv, {{"DISPLAY", display_}}, std::chrono::seconds(30));
}

std::vector<XWindow> DesktopDevice::Windows(const std::string& title) {
  std::vector<XWindow> windows;
  XConnection x(display_);
  if (!x.ok()) return windows;
  const xcb_window_t root = x.screen()->root;
  // The program's windows that are shown at the top level (a popup menu has
  // only a _NET_WM_NAME, which the class search still finds; the docked tray
  // icon lies inside trayer's window).
  RunResult found = XTool({"search", "--onlyvisible", "--classname", "^mirabel$"});
  // xdotool prints one decimal window id per line.
  std::istringstream ids(found.out);
  std::string id;
  while (ids >> id) {
    const xcb_window_t window = static_cast<xcb_window_t>(strtoul(id.c_str(), nullptr, 10));
    std::unique_ptr<xcb_query_tree_reply_t, decltype(&free)> tree(
        xcb_query_tree_reply(x.get(), xcb_query_tree(x.get(), window), nullptr), &free);
    // Only windows whose parent is the root window count as top-level, so a window reparented into
    // trayer is skipped.
    if (!tree || tree->parent != root) continue;
    // xdotool ends the name with '\n', so the comparison is an exact match on the whole title.
    if (XTool({"getwindowname", id}).out != title + "\n") continue;
    std::unique_ptr<xcb_get_geometry_reply_t, decltype(&free)> geometry(
        xcb_get_geometry_reply(x.get(), xcb_get_geometry(x.get(), window), nullptr), &free);
    if (!geometry) continue;
    XWindow w;
    w.id = id;
    // The geometry is relative to the parent, which the check above made the root, so these are
    // root coordinates.
    w.x = geometry->x;
    w.y = geometry->y;
    w.width = geometry->width;
    w.height = geometry->height;
    windows.push_back(w);
  }
  return windows;
}

XWindow DesktopDevice::WaitWindow(const std::string& title, int width, int height,
                                  std::chrono::milliseconds limit) {
  XWindow found;
  const bool shown = WaitUntil(
      [&] {
        for (const XWindow& w : Windows(title)) {
          if (width <= 0 || (w.width == width && w.height == height)) {
            found = w;
            return true;
          }
        }
        return false;
      },
      limit, std::chrono::milliseconds(100));
  return shown ? found : XWindow();
}

bool DesktopDevice::WaitNoWindow(const std::string& title, int width, int height,
                                 std::chrono::milliseconds limit) {
  return WaitUntil(
      [&] {
        for (const XWindow& w : Windows(title)) {
          if (width <= 0 || (w.width == width && w.height == height)) return false;
        }
        return true;
      },
      limit, std::chrono::milliseconds(100));
}

XWindow DesktopDevice::TrayIcon() {
  XConnection x(display_);
  if (!x.ok()) return XWindow();
  const xcb_window_t root = x.screen()->root;
  // Every window of the program, docked or not; the docked one has been
  // taken out of the root window by trayer and is shown.
  RunResult found = XTool({"search", "--classname", "^mirabel$"});
  std::istringstream ids(found.out);
  std::string id;
  while (ids >> id) {
    const xcb_window_t window = static_cast<xcb_window_t>(strtoul(id.c_str(), nullptr, 10));
    std::unique_ptr<xcb_query_tree_reply_t, decltype(&free)> tree(
        xcb_query_tree_reply(x.get(), xcb_query_tree(x.get(), window), nullptr), &free);
    // This is the opposite of Windows: the icon is the program's window that has been reparented
    // away from the root.
    if (!tree || tree->parent == root) continue;
    std::unique_ptr<xcb_get_window_attributes_reply_t, decltype(&free)> attributes(
        xcb_get_window_attributes_reply(x.get(), xcb_get_window_attributes(x.get(), window),
                                        nullptr),
        &free);
    // Only mapped windows with mapped ancestors pass; unmapped windows and those inside an
    // unmapped parent are skipped.
    if (!attributes || attributes->map_state != XCB_MAP_STATE_VIEWABLE) continue;
    std::unique_ptr<xcb_get_geometry_reply_t, decltype(&free)> geometry(
        xcb_get_geometry_reply(x.get(), xcb_get_geometry(x.get(), window), nullptr), &free);
    std::unique_ptr<xcb_translate_coordinates_reply_t, decltype(&free)> place(
        xcb_translate_coordinates_reply(
            x.get(), xcb_translate_coordinates(x.get(), window, root, 0, 0), nullptr),
        &free);
    // Windows narrower or lower than 4 pixels are passed over; the first window left is returned.
    if (!geometry || !place || geometry->width < 4 || geometry->height < 4) continue;
    XWindow w;
    w.id = id;
    // The geometry would be relative to trayer's window, so the origin is translated to root
    // coordinates.
    w.x = place->dst_x;
    w.y = place->dst_y;
    w.width = geometry->width;
    w.height = geometry->height;
    return w;
  }
  return XWindow();
}

bool DesktopDevice::Click(const XWindow& window, int x, int y, int button) {
  // The pointer is moved to the window's root position plus the offset, so window (100, 50) and
  // offset (10, 5) click at (110, 55).
  return XTool({"mousemove", std::to_string(window.x + x), std::to_string(window.y + y),
                "click", std::to_string(button)})
             .status == 0;
}

bool DesktopDevice::Focus(const XWindow& window) {
  return XTool({"windowfocus", window.id}).status == 0;
}

bool DesktopDevice::Type(const std::string& text) {
  return XTool({"type", "--delay", "30", text}).status == 0;
}

bool DesktopDevice::Key(const std::string& keys) {
  return XTool({"key", "--delay", "50", keys}).status == 0;
}

QImage DesktopDevice::Grab(int x, int y, int width, int height) {
  XConnection c(display_);
  // Only a 24-bit root depth is read, whose pixels arrive as 32 bits each, matching the width * 4
  // stride below.
  if (!c.ok() || c.screen()->root_depth != 24 || width <= 0 || height <= 0) return QImage();
  std::unique_ptr<xcb_get_image_reply_t, decltype(&free)> image(
      xcb_get_image_reply(c.get(),
                          xcb_get_image(c.get(), XCB_IMAGE_FORMAT_Z_PIXMAP, c.screen()->root,
                                        static_cast<int16_t>(x), static_cast<int16_t>(y),
                                        static_cast<uint16_t>(width), static_cast<uint16_t>(height),
                                        ~0u),
                          nullptr),
      &free);
  // The copy is needed because the QImage only points into the reply's buffer, which is freed when
  // this function returns.
  if (!image || xcb_get_image_data_length(image.get()) < width * height * 4) return QImage();
  // 24-bit depth is stored as 32-bit pixels, as QImage::Format_RGB32 expects.
  return QImage(xcb_get_image_data(image.get()), width, height, width * 4, QImage::Format_RGB32)
      .copy();
}

QImage DesktopDevice::GrabSettled(int x, int y, int width, int height) {
  QImage last = Grab(x, y, width, height);
  // Up to 20 further grabs, 150 ms apart, about 3 s plus the grabbing time; a failed grab stops
  // the loop and is returned.
  for (int k = 0; k < 20 && !last.isNull(); ++k) {
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    QImage next = Grab(x, y, width, height);
    if (next == last) break;
    last = std::move(next);
  }
  return last;
}

int64_t DesktopDevice::Pixel(int x, int y) {
  const QImage image = Grab(x, y, 1, 1);
  // QImage returns 0xAARRGGBB for Format_RGB32, and the mask drops the alpha byte.
  return image.isNull() ? -1 : static_cast<int64_t>(image.pixel(0, 0) & 0xFFFFFF);
}

std::string DesktopDevice::Screenshot(const std::string& label) {
  if (display_.empty()) return "";
  int width = 0, height = 0;
  {
    XConnection c(display_);
    if (!c.ok()) return "";
    width = c.screen()->width_in_pixels;
    height = c.screen()->height_in_pixels;
  }
  const QImage picture = Grab(0, 0, width, height);
  if (picture.isNull()) return "";
  char number[8];
  // The shot counter is per device, so the third picture of device "A" with label "x" is
  // "<artifacts>/A-03-x.png".
  snprintf(number, sizeof(number), "%02d", ++shot_);
  const std::string path = artifacts_ + "/" + name_ + "-" + number + "-" + label + ".png";
  return picture.save(QString::fromStdString(path), "PNG") ? path : "";
}

std::string DesktopDevice::Diagnostics() {
  std::ostringstream out;
  out << "--- device " << name_ << " (display " << display_ << ", namespace " << ns_ << ")\n";
  // The class pattern "." matches every class name, so all visible windows are listed, not just
  // the program's.
  RunResult found = XTool({"search", "--onlyvisible", "--classname", "."});
  std::istringstream ids(found.out);
  std::string id;
  out << "visible windows:";
  while (ids >> id) {
    std::string title = XTool({"getwindowname", id}).out;
    if (!title.empty() && title.back() == '\n') title.pop_back();
    out << " [" << id << " \"" << title << "\"]";
  }
  // The last 30 lines of the log and 20 of the program's output are appended; a missing file adds
  // nothing.
  out << "\n--- end of " << log_file() << ":\n" << Tail(log_file(), 30);
  out << "--- program output:\n" << Tail(dir_ + "/program-output.txt", 20);
  return out.str();
}

}  // namespace qn
