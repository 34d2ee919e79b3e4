// Times the initial sync between two devices of one account, each a
// kernel_driver process in a network namespace of its own on a private LAN:
// device A holds a sync of a full folder, device B joins it with an empty
// folder. The clock runs from B creating its tree ("tree SYNC FOLDER") to
// both folders being identical (names, sizes and modes while polling, then
// one full walk with the SHA-1 of every file). Two sets: 10,000 files of
// 4 KiB and 1 GiB in 20 files. The same folder is copied by "cp -r" and by
// a tar pipe over a TCP connection between the two namespaces in the same
// run. Targets: the small files within 15 times cp's time, the 1 GiB set
// within 2.5 times the tar pipe's time. Prints each driver's peak resident
// size (VmHWM). Needs root for the namespaces; otherwise it says so and
// exits with 77.
//
// Outside the clock: starting both devices, A's first scan of its folder,
// and B learning of the sync from A.
#include <stdio.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "BenchSupport.h"
#include "tests/e2e/DriverDevice.h"
#include "tests/libevent/NetnsLan.h"

namespace {

namespace fs = std::filesystem;

constexpr int kExitNotRoot = 77;

struct Set {
  const char* name;
  int files;
  size_t file_size;
  std::string source;
  std::string target;
  // The largest VmHWM seen of each device's driver, in MiB.
  double peak_mib[2] = {0, 0};
};

// The peak resident size of process |pid| in MiB (VmHWM), 0 when unknown.
double PeakRssMiB(int pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("VmHWM:", 0) == 0) return atof(line.c_str() + 6) / 1024.0;
  }
  return 0;
}

// Whether process |pid| is the driver itself (not "ip" still setting up).
bool IsDriver(int pid) {
  std::ifstream comm("/proc/" + std::to_string(pid) + "/comm");
  std::string name;
  std::getline(comm, name);
  return name == "kernel_driver";
}

// Stops both devices and prints what they said when |why| is not empty.
void StopDevices(std::unique_ptr<qn::DriverDevice> devices[2], const char* why) {
  for (int i = 0; i < 2; ++i) {
    if (!devices[i]) continue;
    if (why != nullptr) {
      fprintf(stderr, "--- device %c (%s)\n%s%s", 'A' + i, why, devices[i]->Transcript().c_str(),
              devices[i]->LogTail().c_str());
    }
    if (!devices[i]->Stop()) devices[i]->Kill();
    devices[i].reset();
  }
}

class Bed {
 public:
  explicit Bed(const qn::NetnsLan* lan) : lan_(lan) {}

  // One initial sync of |set|; false (and the devices' output on stderr)
  // when it did not end with equal folders.
  bool Sync(benchmark::State& state, Set* set) {
    const std::string base = lan_->dir() + "/run" + std::to_string(++round_);
    std::unique_ptr<qn::DriverDevice> devices[2];
    for (int i = 0; i < 2; ++i) {
      const std::string home = base + "/" + static_cast<char>('a' + i);
      devices[i] = std::make_unique<qn::DriverDevice>(lan_->Ns(i), home + "/home",
                                                      home + "/backups", "bench");
      if (!devices[i]->Start()) {
        StopDevices(devices, "did not start");
        return false;
      }
    }
    if (devices[0]->Command("create bench " + set->source).rfind("OK create sync=1 ", 0) != 0) {
      StopDevices(devices, "create failed");
      return false;
    }
    // A has scanned its folder (its first refresh has ended and nothing is
    // left to index) and B knows the sync.
    bool ready = qn::WaitUntil(
        [&] {
          return devices[0]->Printed("EVENT RefreshFinish 1 ") &&
                 devices[0]->Command("status 1").rfind("OK status index=0 ", 0) == 0;
        },
        std::chrono::minutes(5), qn::kDevicePoll);
    ready = ready && qn::WaitUntil([&] {
      std::vector<std::string> lines;
      if (devices[1]->Command("syncs", &lines).rfind("OK", 0) != 0) return false;
      return std::any_of(lines.begin(), lines.end(),
                         [](const std::string& l) { return l.rfind("SYNC 1 ", 0) == 0; });
    }, qn::kDeviceWaitLimit, qn::kDevicePoll);
    if (!ready) {
      StopDevices(devices, "A's scan or B learning of the sync did not end");
      return false;
    }
    const qn::FolderState want = qn::WalkFolder(set->source, false);
    sync();

    state.ResumeTiming();
    bool equal = devices[1]->Command("tree 1 " + set->target).rfind("OK tree", 0) == 0;
    const auto start = std::chrono::steady_clock::now();
    auto last_ask = start;
    while (equal) {
      if (qn::WalkFolder(set->target, false) == want) {
        state.PauseTiming();
        if (qn::WalkFolder(set->source) == qn::WalkFolder(set->target)) break;
        state.ResumeTiming();
      }
      const auto now = std::chrono::steady_clock::now();
      if (now - start > std::chrono::minutes(10)) {
        equal = false;
        break;
      }
      // The periodic sync of all pairs runs every 600 s only: ask for one
      // now and then, as a user would.
      if (now - last_ask > std::chrono::seconds(2)) {
        (void)devices[1]->Command("sync 1");  // the answer is always OK
        last_ask = now;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    if (!equal) state.PauseTiming();

    for (int i = 0; i < 2; ++i) {
      if (IsDriver(devices[i]->pid())) {
        set->peak_mib[i] = std::max(set->peak_mib[i], PeakRssMiB(devices[i]->pid()));
      }
    }
    StopDevices(devices, equal ? nullptr : "the folders did not become equal");
    return equal;
  }

 private:
  const qn::NetnsLan* lan_;
  int round_ = 0;
};

enum class Copier { kSync, kTarPipe, kCp };

void Run(benchmark::State& state, Copier copier, Set* set, Bed* bed, const qn::NetnsLan* lan) {
  for (auto _ : state) {
    state.PauseTiming();
    std::error_code ec;
    fs::remove_all(set->target, ec);
    fs::create_directories(set->target, ec);
    sync();
    bool done = false;
    if (copier == Copier::kSync) {
      done = bed->Sync(state, set);  // resumes and pauses the clock itself
    } else {
      state.ResumeTiming();
      if (copier == Copier::kTarPipe) {
        done = bench::RunTarPipeBetweenNamespaces(set->source, lan->Ns(0), set->target,
                                                  lan->Ns(1), qn::NetnsLan::Ip(1));
      } else {
        done = bench::RunProgram({"cp", "-r", set->source + "/.", set->target});
      }
      state.PauseTiming();
    }
    state.ResumeTiming();
    if (!done) {
      state.SkipWithError("the copy failed");
      return;
    }
  }
}

bool MakeFiles(const Set& set, bench::PseudoRandomBytes* bytes) {
  std::error_code ec;
  if (!fs::create_directories(set.source, ec)) return false;
  for (int i = 0; i < set.files; ++i) {
    char name[32];
    snprintf(name, sizeof(name), "/f%05d.bin", i);
    if (!bench::WritePseudoRandomFile(set.source + name, set.file_size, bytes)) return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (geteuid() != 0) {
    fprintf(stderr, "two_device_sync: needs root to make network namespaces; not run\n");
    return kExitNotRoot;
  }
  qn::NetnsLan lan(2, "mirabel-two_device_sync-bench");
  if (!lan.made() || lan.dir().empty()) {
    fprintf(stderr, "cannot make the network namespaces or the bench folder\n");
    return 1;
  }
  const std::string dir = lan.dir();
  Set sets[] = {
      {"10000_files_4KiB", 10000, 4096, dir + "/small", dir + "/small-copy"},
      {"1GiB_20_files", 20, (size_t{1} << 30) / 20, dir + "/large", dir + "/large-copy"},
  };
  bench::PseudoRandomBytes bytes;
  for (const Set& set : sets) {
    if (!MakeFiles(set, &bytes)) {
      fprintf(stderr, "cannot write the files under %s\n", dir.c_str());
      return 1;
    }
  }

  benchmark::Initialize(&argc, argv);
  Bed bed(&lan);
  const struct {
    const char* prefix;
    Copier copier;
  } copiers[] = {
      {"sync", Copier::kSync}, {"tar_between_netns", Copier::kTarPipe}, {"cp_r", Copier::kCp}};
  for (Set& set : sets) {
    for (const auto& copier : copiers) {
      std::string name = std::string(copier.prefix) + "/" + set.name;
      Copier kind = copier.copier;
      Set* which = &set;
      benchmark::RegisterBenchmark(name.c_str(), [which, &bed, &lan, kind](benchmark::State& s) {
        Run(s, kind, which, &bed, &lan);
      })->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);
    }
  }
  bench::RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  bool printed =
      reporter.PrintRatio("Two-device sync of 10,000 files of 4 KiB, against cp -r",
                          "sync/10000_files_4KiB", "cp_r/10000_files_4KiB", 15) &&
      reporter.PrintRatio("Two-device sync of 10,000 files of 4 KiB, against the tar pipe",
                          "sync/10000_files_4KiB", "tar_between_netns/10000_files_4KiB", 0) &&
      reporter.PrintRatio("Two-device sync of 1 GiB in 20 files, against the tar pipe",
                          "sync/1GiB_20_files", "tar_between_netns/1GiB_20_files", 2.5) &&
      reporter.PrintRatio("Two-device sync of 1 GiB in 20 files, against cp -r",
                          "sync/1GiB_20_files", "cp_r/1GiB_20_files", 0);
  for (const Set& set : sets) {
    printf("Peak memory (VmHWM) of the drivers, %s: A (sending) %.1f MiB, B (joining) %.1f MiB\n",
           set.name, set.peak_mib[0], set.peak_mib[1]);
  }
  return printed ? 0 : 1;
}
