/*
 * Runs each device's kernel_driver as a child process driven by text lines, and gives the
 * end-to-end tests helpers to walk, compare, write and parse files and lines. Start forks the
 * driver, optionally inside a network namespace and without file-access capabilities, and a reader
 * thread then appends each stdout line to lines_ under mutex_ and wakes cv_. Command writes one
 * line and waits on cv_ for its reply. Stop and Kill reap the child and join the reader.
 */
#include "tests/e2e/DriverDevice.h"

#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>

#include "kernel/utils/StringUtils.h"

namespace qn {

namespace fs = std::filesystem;

// Maps each path under |root|, with the root prefix cut off, to its type, mode, size and, when
// |contents| is set, the SHA-1 of its bytes; "/t/docs/a.txt" under "/t/docs" becomes "/a.txt". An
// iteration error ends the walk quietly.
FolderState WalkFolder(const std::string& root, bool contents) {
  FolderState state;
  std::error_code ec;
  for (fs::recursive_directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string path = it->path().string();
    struct stat st;
    // lstat describes a link itself, not its target; an entry gone since it was listed is skipped.
    if (lstat(path.c_str(), &st) != 0) continue;
    EntryState entry;
    entry.is_dir = S_ISDIR(st.st_mode);
    entry.mode = st.st_mode & 07777;
    if (!entry.is_dir) entry.size = st.st_size;
    if (!entry.is_dir && contents) {
      std::ifstream in(path, std::ios::binary);
      std::ostringstream content;
      content << in.rdbuf();
      Sha1Hex(content.str(), &entry.sha1);
    }
    state[path.substr(root.size())] = entry;
  }
  return state;
}

std::string DescribeDifference(const FolderState& a, const FolderState& b) {
  std::ostringstream out;
  for (const auto& [path, entry] : a) {
    auto other = b.find(path);
    if (other == b.end()) {
      out << "only first: " << path << "\n";
    } else if (!(other->second == entry)) {
      // Only size and mode are printed, so two files differing just in content show identical
      // numbers.
      out << "differs: " << path << " size " << entry.size << "/" << other->second.size
          << " mode " << std::oct << entry.mode << "/" << other->second.mode << std::dec
          << "\n";
    }
  }
  for (const auto& [path, entry] : b) {
    if (a.count(path) == 0) out << "only second: " << path << "\n";
  }
  return out.str();
}

void WriteFile(const std::string& path, const std::string& content) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  std::ofstream(path, std::ios::binary) << content;
}

std::string ReadWhole(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream content;
  content << in.rdbuf();
  return content.str();
}

std::string Field(const std::string& line, const std::string& key) {
  size_t at = line.find(" " + key + "=");
  if (at == std::string::npos) return "";
  // In "OK create sync=1 x", " sync=" is found at 9, the value starts at 15 and runs to the next
  // space, giving "1". A key that is absent, or first on the line with no space before it, gives
  // "".
  at += key.size() + 2;
  return line.substr(at, line.find(' ', at) - at);
}

std::vector<std::string> Words(const std::string& line) {
  std::vector<std::string> words;
  for (size_t at = 0; at != std::string::npos;) {
    size_t end = line.find(' ', at);
    // Splits on single spaces: "a  b" gives "a", "" and "b", a trailing space adds an empty last
    // word, and an empty line gives one empty word.
    words.push_back(line.substr(at, end == std::string::npos ? end : end - at));
    at = end == std::string::npos ? end : end + 1;
  }
  return words;
}

std::string RandomBytes(size_t size, uint64_t seed) {
  std::mt19937_64 gen(seed);
  std::string out(size, '\0');
  for (size_t i = 0; i < size; i += 8) {
    const uint64_t v = gen();
    // Each draw gives 8 bytes and the last is cut to what remains: size 10 copies 8 and then 2
    // bytes. The same seed gives the same bytes.
    memcpy(&out[i], &v, std::min<size_t>(8, size - i));
  }
  return out;
}

DriverDevice::DriverDevice(std::string ns, std::string home, std::string backup_root,
                           std::string account)
    : ns_(std::move(ns)),
      home_(std::move(home)),
      backup_root_(std::move(backup_root)),
      account_(std::move(account)) {}

DriverDevice::~DriverDevice() {
  if (pid_ > 0 && !Stop()) Kill();
}

bool DriverDevice::Start() {
  std::error_code ec;
  fs::create_directories(home_, ec);
  fs::create_directories(backup_root_, ec);
  int to_child[2], from_child[2];
  if (pipe2(to_child, O_CLOEXEC) != 0) return false;
  if (pipe2(from_child, O_CLOEXEC) != 0) return false;
  const std::string log = home_ + "/driver.log";
  std::vector<std::string> args;
  if (!ns_.empty()) args = {"ip", "netns", "exec", ns_};
  if (!file_access_override_) {
    // Gone from the bounding and inheritable sets, the two capabilities are
    // not given to the driver at its exec, root as it is.
    const char* kCaps = "-dac_override,-dac_read_search";
    args.insert(args.end(), {"setpriv", std::string("--bounding-set=") + kCaps,
                             std::string("--inh-caps=") + kCaps});
  }
  args.insert(args.end(), {KERNEL_DRIVER_PATH, "--home", home_ + "/data", "--backup-root",
                           backup_root_, "--account", account_, "--log", log,
                           "--discover", std::to_string(discover_port_)});
  pid_t pid = fork();
  if (pid == 0) {
    dup2(to_child[0], 0);
    dup2(from_child[1], 1);
    setenv("XDG_DATA_HOME", (home_ + "/xdg").c_str(), 1);
    std::vector<char*> argv;
    for (std::string& arg : args) argv.push_back(&arg[0]);
    argv.push_back(nullptr);
    execvp(argv[0], argv.data());
    // Reached only when exec fails; the parent then sees end of file without a startup line, and
    // Start returns false.
    _exit(127);
  }
  // The parent drops the child's ends, so the reader sees end of file once the driver exits.
  close(to_child[0]);
  close(from_child[1]);
  if (pid < 0) {
    close(to_child[1]);
    close(from_child[0]);
    return false;
  }
  pid_ = pid;
  in_fd_ = to_child[1];
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Lines from an earlier run are dropped before the reader starts, so an old startup reply
    // cannot count.
    lines_.clear();
    eof_ = false;
  }
  reader_ = std::thread(&DriverDevice::ReadLoop, this, from_child[0]);
  std::unique_lock<std::mutex> lock(mutex_);
  cv_.wait_for(lock, std::chrono::seconds(30), [this] {
    if (eof_) return true;
    for (const std::string& l : lines_) {
      if (l.rfind("OK startup", 0) == 0 || l.rfind("ERR startup", 0) == 0) return true;
    }
    return false;
  });
  // Only an OK startup line means success; ERR, end of file or 30 s of silence return false, with
  // pid_ already set for Stop or Kill.
  for (const std::string& l : lines_) {
    if (l.rfind("OK startup", 0) == 0) return true;
  }
  return false;
}

void DriverDevice::ReadLoop(int fd) {
  FILE* in = fdopen(fd, "r");
  char buffer[4096];
  // A line longer than the buffer arrives in pieces, each stored as a line of its own; one
  // trailing newline is cut.
  while (in != nullptr && fgets(buffer, sizeof(buffer), in) != nullptr) {
    std::string line(buffer);
    if (!line.empty() && line.back() == '\n') line.pop_back();
    std::lock_guard<std::mutex> lock(mutex_);
    lines_.push_back(line);
    cv_.notify_all();
  }
  if (in != nullptr) fclose(in);
  std::lock_guard<std::mutex> lock(mutex_);
  eof_ = true;
  cv_.notify_all();
}

std::string DriverDevice::Command(const std::string& line, std::vector<std::string>* lines) {
  if (pid_ <= 0) return "";
  size_t mark;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    mark = lines_.size();
  }
  const std::string text = line + "\n";
  if (write(in_fd_, text.data(), text.size()) != static_cast<ssize_t>(text.size())) return "";
  const std::string name = line.substr(0, line.find(' '));
  std::unique_lock<std::mutex> lock(mutex_);
  std::string answer;
  // The reply is the first line after the mark that starts with OK or ERR and the command's first
  // word; the lines before it go to |lines|. An empty answer means a failed write, 30 s without a
  // reply, or end of file first.
  cv_.wait_for(lock, std::chrono::seconds(30), [&] {
    for (size_t i = mark; i < lines_.size(); ++i) {
      if (lines_[i].rfind("OK " + name, 0) == 0 || lines_[i].rfind("ERR " + name, 0) == 0) {
        answer = lines_[i];
        if (lines != nullptr) lines->assign(lines_.begin() + mark, lines_.begin() + i);
        return true;
      }
    }
    return eof_;
  });
  return answer;
}

bool DriverDevice::Printed(const std::string& prefix) {
  std::lock_guard<std::mutex> lock(mutex_);
  for (const std::string& l : lines_) {
    if (l.rfind(prefix, 0) == 0) return true;
  }
  return false;
}

std::string DriverDevice::Transcript() {
  std::lock_guard<std::mutex> lock(mutex_);
  std::string all;
  for (const std::string& l : lines_) all += l + "\n";
  return all;
}

std::vector<std::string> DriverDevice::LogLines() {
  std::ifstream in(home_ + "/driver.log");
  std::vector<std::string> lines;
  for (std::string l; std::getline(in, l);) lines.push_back(l);
  return lines;
}

int DriverDevice::LogCount(const std::string& text) {
  int count = 0;
  for (const std::string& line : LogLines()) count += line.find(text) != std::string::npos;
  return count;
}

int DriverDevice::SyncId(const std::string& sync_uuid) {
  int id = 0;
  WaitUntil([&] {
    std::vector<std::string> lines;
    if (Command("syncs", &lines).rfind("OK", 0) != 0) return false;
    for (const std::string& line : lines) {
      std::istringstream words(line);
      std::string kind, uuid;
      int sync_id = 0;
      // A listing line reads as "SYNC <id> <uuid>"; the id stays 0 when no line matches within
      // kDeviceWaitLimit.
      if (words >> kind >> sync_id >> uuid && kind == "SYNC" && uuid == sync_uuid) {
        id = sync_id;
        return true;
      }
    }
    return false;
  }, kDeviceWaitLimit, kDevicePoll);
  return id;
}

std::string DriverDevice::LogTail() {
  const std::vector<std::string> lines = LogLines();
  std::string tail;
  for (size_t i = lines.size() > 400 ? lines.size() - 400 : 0; i < lines.size(); ++i) {
    tail += lines[i] + "\n";
  }
  return tail;
}

bool DriverDevice::Stop() {
  if (pid_ <= 0) return true;
  const std::string quit = "quit\n";
  bool sent = write(in_fd_, quit.data(), quit.size()) == static_cast<ssize_t>(quit.size());
  // If writing "quit" fails, no wait happens and the driver is killed at once.
  close(in_fd_);
  in_fd_ = -1;
  int status = 0;
  bool exited = false;
  if (sent) {
    exited = WaitUntil([&] { return waitpid(pid_, &status, WNOHANG) == pid_; },
                       std::chrono::seconds(30), kDevicePoll);
  }
  if (!exited) {
    kill(pid_, SIGKILL);
    waitpid(pid_, &status, 0);
  }
  pid_ = -1;
  if (reader_.joinable()) reader_.join();
  // True only for a driver that left by itself within 30 s with status 0; the reader is joined
  // after the reap, once the pipe has closed.
  return exited && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

void DriverDevice::Kill() {
  if (pid_ <= 0) return;
  kill(pid_, SIGKILL);
  int status = 0;
  waitpid(pid_, &status, 0);
  pid_ = -1;
  if (in_fd_ >= 0) close(in_fd_);
  in_fd_ = -1;
  if (reader_.joinable()) reader_.join();
}

// Starts both drivers, creates "docs" on the first, joins the second with "tree 1" and waits until
// both folders match with contents; returns "" or a short reason.
std::string MeetQuietlyOnOneSync(DriverDevice& first, DriverDevice& second,
                                 const std::string& first_folder,
                                 const std::string& second_folder) {
  for (DriverDevice* device : {&first, &second}) {
    if (!device->Start()) return "a driver did not start";
    if (device->Command("interval 3600").rfind("OK", 0) != 0) return "interval refused";
  }
  const std::string created = first.Command("create docs " + first_folder);
  // The first device must answer sync id 1, which the later "tree 1" and "sync 1" rely on.
  if (created.rfind("OK create sync=1", 0) != 0) return "create: " + created;
  std::string answer;
  if (!WaitUntil([&] {
        answer = second.Command("tree 1 " + second_folder);
        return answer.rfind("OK tree", 0) == 0;
      }, kDeviceWaitLimit, kDevicePoll)) {
    return "tree: " + answer;
  }
  int round = 0;
  if (!WaitUntil([&] {
        // Every tenth poll, starting with the first, asks the second device for a sync, while each
        // poll compares both folders with contents.
        if (round++ % 10 == 0) (void)second.Command("sync 1");
        return WalkFolder(first_folder) == WalkFolder(second_folder);
      }, kDeviceWaitLimit, kDevicePoll)) {
    return "the folders did not meet";
  }
  return "";
}

}  // namespace qn
