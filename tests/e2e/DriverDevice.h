// One device of an end-to-end test: a kernel_driver process in a network
// namespace, fed commands on its standard input, its output lines
// collected by a reader thread. Also the folder walk the tests compare.
#ifndef QN_TESTS_E2E_DRIVER_DEVICE_H_
#define QN_TESTS_E2E_DRIVER_DEVICE_H_

#include <stdint.h>

#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "tests/utils/WaitUntil.h"

namespace qn {

// Everything a user sees of one folder entry.
struct EntryState {
  bool is_dir = false;
  int64_t size = 0;
  unsigned mode = 0;   // permission bits
  std::string sha1;    // files only
  bool operator==(const EntryState& o) const {
    return is_dir == o.is_dir && size == o.size && mode == o.mode && sha1 == o.sha1;
  }
};
using FolderState = std::map<std::string, EntryState>;  // relative path -> state

// Walks |root| (not following links). Paths are relative, "/"-separated.
// Without |contents| no file is read (sha1 stays empty): a cheap look while
// data is still moving.
FolderState WalkFolder(const std::string& root, bool contents = true);
// A readable difference of two folders, empty when they are equal.
std::string DescribeDifference(const FolderState& a, const FolderState& b);

// Writes |content| to |path|, making the folders on the way.
void WriteFile(const std::string& path, const std::string& content);
// The whole content of the file |path|; "" when it cannot be read.
std::string ReadWhole(const std::string& path);
// |size| bytes that do not compress or repeat; the same for the same seed.
std::string RandomBytes(size_t size, uint64_t seed);

// How long the tests wait for what a device brings about, and how often
// they look meanwhile (a look may ask a driver or walk a folder).
constexpr std::chrono::seconds kDeviceWaitLimit{60};
constexpr std::chrono::milliseconds kDevicePoll{200};
using test::WaitUntil;

// The value after |key| ("key=value") in the driver's line |line|; "" when
// it has none.
std::string Field(const std::string& line, const std::string& key);
// The words of the driver's line |line|, split at single spaces.
std::vector<std::string> Words(const std::string& line);

class DriverDevice {
 public:
  // |ns| empty runs the driver in this network namespace.
  DriverDevice(std::string ns, std::string home, std::string backup_root, std::string account);
  ~DriverDevice();  // stops a running driver (quit, then SIGKILL)
  DriverDevice(const DriverDevice&) = delete;
  DriverDevice& operator=(const DriverDevice&) = delete;

  // The discover port to start with (default: the stored one).
  void set_discover_port(int port) { discover_port_ = port; }
  // false: the driver runs without CAP_DAC_OVERRIDE and CAP_DAC_READ_SEARCH,
  // so that file permissions hold for it although it runs as root (a folder
  // of mode 000 cannot be read). From the next Start.
  void set_file_access_override(bool on) { file_access_override_ = on; }
  // Starts the driver and waits for its start-up line; false if it failed.
  bool Start();
  // Asks the driver to shut the kernel down and waits for its exit.
  bool Stop();
  void Kill();
  bool running() const { return pid_ > 0; }
  // The driver's process id while it runs ("ip netns exec" execs the
  // driver, so it is the driver's own), else -1.
  int pid() const { return pid_; }

  // Sends |line| and returns the driver's answer ("OK <cmd> ..." or
  // "ERR <cmd> ..."), or "" when none came within 30 s. |lines|, when
  // given, receives the lines printed between the command and its answer.
  std::string Command(const std::string& line, std::vector<std::string>* lines = nullptr);
  // Whether a line starting with |prefix| has been printed.
  bool Printed(const std::string& prefix);
  // Everything printed so far, for failure messages.
  std::string Transcript();
  std::string LogTail();
  // The lines of the driver's log so far.
  std::vector<std::string> LogLines();
  // How many lines of the driver's log hold |text|.
  int LogCount(const std::string& text);
  // The id under which this device holds the sync |sync_uuid|, once it has
  // heard of it; 0 if it does not within kDeviceWaitLimit. Ids are each
  // device's own and need not agree between devices.
  int SyncId(const std::string& sync_uuid);

 private:
  void ReadLoop(int fd);

  std::string ns_, home_, backup_root_, account_;
  int discover_port_ = -1;
  bool file_access_override_ = true;
  int pid_ = -1;
  int in_fd_ = -1;
  std::thread reader_;
  std::mutex mutex_;
  std::condition_variable cv_;
  std::vector<std::string> lines_;
  bool eof_ = false;
};

// Starts |first| and |second| with their periodic sync once an hour, so
// that only what they ask of each other moves files; |first| creates sync 1
// on |first_folder|, |second| joins it on |second_folder| and asks for a
// pass now and then until the two folders are equal. "" once they are, else
// what did not happen.
std::string MeetQuietlyOnOneSync(DriverDevice& first, DriverDevice& second,
                                 const std::string& first_folder,
                                 const std::string& second_folder);

}  // namespace qn

#endif  // QN_TESTS_E2E_DRIVER_DEVICE_H_
