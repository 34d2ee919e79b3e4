// Times the first full scan of a tree of 100,000 files of 4 KiB (every file
// hashed, every row written through the scan's batches) against
// `find -type f -print0 | xargs -0 sha1sum` of the same tree, and prints the
// ratio and the scan's peak memory. Target: within 1.5 times find|sha1sum.
//
// Then times the rescan of a tree whose one folder of 32,000 entries can be
// listed but not searched (mode 0444, permissions obeyed even as root: each
// entry is named, none can be looked at, so every entry is unreadable)
// against the rescan of the same tree with the folder readable, and counts
// the warnings the unsearchable rescan logs. Target: within 2 times the
// readable rescan, with one warning for the folder.
#include <benchmark/benchmark.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>

#include <atomic>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "BenchSupport.h"
#include "kernel/database/ContentFramework.h"
#include "kernel/database/ContentResolver.h"
#include "kernel/database/ContentUris.h"
#include "kernel/database/PlainConfig.h"
#include "kernel/monitor/FsVisitor.h"
#include "kernel/monitor/ReadFsTask.h"
#include "kernel/platform/OsFileSystem.h"
#include "kernel/platform/OsFsTraverser.h"
#include "kernel/transfer/IndexMonitor.h"
#include "kernel/utils/AbortRegistry.h"
#include "kernel/utils/Config.h"
#include "kernel/utils/Log.h"
#include "kernel/utils/Sync.h"
#include "kernel/utils/Tree.h"
#include "kernel/utils/TreeHooks.h"
#include "platform/NoFileAccessOverride.h"

namespace {

constexpr int kFiles = 100000;
constexpr int kFilesPerDir = 1000;
constexpr size_t kFileSize = 4096;

std::string g_root;
std::string g_tree_uuid;
int g_tree_id = -1;
long g_peak_kib = 0;
long g_base_kib = 0;

// The tree whose folder "held" holds kHeldEntries empty files.
constexpr int kHeldEntries = 32000;
std::string g_held_root;
std::string g_held_uuid;
int g_held_id = -1;
int g_held_warnings = -1;

// Watches nothing: the bench scans, nobody watches.
class NoWatcher : public qn::ITreeWatcher {
 public:
  qn::err_t AddWatch(const std::string&) override { return qn::ERR_SUCCESS; }
  qn::err_t DelWatch(const std::string&) override { return qn::ERR_SUCCESS; }
};

// The refresh worker's full scan: walk, sort, compare with the table.
class FullScan : public qn::ReadFsTask {
 public:
  using qn::ReadFsTask::ReadFsTask;
  qn::err_t Run() override {
    qn::FsVisitor visitor(root(), tree_id());
    qn::OsFsTraverser(root(), &visitor).Traverse();
    visitor.SortByPath();
    qn::IndexMonitor index(tree_id(), static_cast<int>(visitor.stats().size()));
    return MergeWithTable(&visitor, &index);
  }
};

long StatusKib(const char* field) {
  std::ifstream status("/proc/self/status");
  std::string line;
  size_t length = strlen(field);
  while (std::getline(status, line)) {
    if (line.compare(0, length, field) == 0) return atol(line.c_str() + length);
  }
  return -1;
}

bool MakeTree(const std::string& root) {
  bench::PseudoRandomBytes source;
  for (int i = 0; i < kFiles; ++i) {
    std::string dir = root + "/d" + std::to_string(i / kFilesPerDir);
    if (i % kFilesPerDir == 0 && mkdir(dir.c_str(), 0755) != 0) return false;
    if (!bench::WritePseudoRandomFile(dir + "/f" + std::to_string(i), kFileSize, &source)) {
      return false;
    }
  }
  return true;
}

bool MakeHeldTree(const std::string& root) {
  if (mkdir(root.c_str(), 0755) != 0 || mkdir((root + "/held").c_str(), 0755) != 0) return false;
  for (int i = 0; i < kHeldEntries; ++i) {
    std::ofstream file(root + "/held/e" + std::to_string(i));
    if (!file) return false;
  }
  return true;
}

int CountRows(const std::string& tree_uuid) {
  std::unique_ptr<qn::ICursor2> cursor(qn::GetContentResolver()->QueryWithSelection(
      qn::GenTreeProviderFileUri(tree_uuid), qn::kFileStatProjection, 1, nullptr, nullptr));
  int rows = 0;
  while (cursor->MoveToNext()) ++rows;
  return rows;
}

void BM_TreeScan(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    qn::GetContentResolver()->Delete(qn::GenTreeProviderFileUri(g_tree_uuid), nullptr);
    // Peak memory from here on: the kernel resets the high-water mark.
    if (FILE* clear = fopen("/proc/self/clear_refs", "w")) {
      fputs("5", clear);
      fclose(clear);
    }
    if (g_base_kib == 0) g_base_kib = StatusKib("VmRSS:");
    state.ResumeTiming();

    FullScan scan(g_tree_uuid, g_root, g_tree_id, qn::kScanModeWrite);
    scan.set_history_manager(nullptr);
    qn::err_t result = scan.Run();

    state.PauseTiming();
    long peak = StatusKib("VmHWM:");
    if (peak > g_peak_kib) g_peak_kib = peak;
    int rows = CountRows(g_tree_uuid);
    if (result != qn::ERR_SUCCESS || rows != kFiles + kFiles / kFilesPerDir) {
      state.SkipWithError("the scan did not write a row for every entry");
    }
    state.ResumeTiming();
  }
}

// Counts the warnings; the kernel's logging is on, as in a running kernel.
class WarningCounter : public qn::ILogger {
 public:
  void Log(int level, const char*, int, const char*, int, const char*, int) override {
    if (level == qn::kLogWarning) ++warnings;
  }
  std::atomic<int> warnings{0};
};

// Rescans the held tree with the folder at |mode|, obeying permissions.
void RescanHeld(benchmark::State& state, mode_t mode) {
  const std::string folder = g_held_root + "/held";
  for (auto _ : state) {
    state.PauseTiming();
    WarningCounter counter;
    qn::SetLogger(&counter);
    bool set = chmod(folder.c_str(), mode) == 0;
    state.ResumeTiming();

    qn::err_t result;
    {
      qn::test::NoFileAccessOverride obey_permissions;
      FullScan scan(g_held_uuid, g_held_root, g_held_id, qn::kScanModeWrite);
      scan.set_history_manager(nullptr);
      result = scan.Run();
    }

    state.PauseTiming();
    qn::SetLogger(nullptr);
    set = chmod(folder.c_str(), S_IRWXU | S_IRGRP | S_IXGRP | S_IROTH | S_IXOTH) == 0 && set;
    if (!set || result != qn::ERR_SUCCESS || CountRows(g_held_uuid) != kHeldEntries + 1) {
      state.SkipWithError("the rescan changed the rows of the held folder");
    }
    if (!(mode & S_IXUSR)) g_held_warnings = counter.warnings;
    state.ResumeTiming();
  }
}

void BM_RescanUnsearchableFolder(benchmark::State& state) {
  RescanHeld(state, S_IRUSR | S_IRGRP | S_IROTH);
}

void BM_RescanReadableFolder(benchmark::State& state) {
  RescanHeld(state, S_IRWXU | S_IRGRP | S_IXGRP | S_IROTH | S_IXOTH);
}

void BM_FindSha1sum(benchmark::State& state) {
  for (auto _ : state) {
    if (!bench::RunProgram({"sh", "-c",
                            "find \"$0\" -type f -print0 | xargs -0 sha1sum > /dev/null",
                            g_root})) {
      state.SkipWithError("find | xargs sha1sum failed");
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  std::string dir = bench::MakeBenchDir("tree-scan");
  if (dir.empty()) return 1;
  g_root = dir + "/tree";
  g_held_root = dir + "/held-tree";
  NoWatcher watcher;
  qn::SetTreeWatcher(&watcher);
  qn::Config::SetHomeDir(dir + "/home");
  qn::Config::set_device_name("bench");
  qn::NormalSync sync;
  qn::SyncTree tree;
  qn::SyncTree held;
  if (mkdir(g_root.c_str(), 0755) != 0 || !MakeTree(g_root) ||
      qn::PlainConfig::Initialize(dir + "/home") != qn::ERR_SUCCESS ||
      qn::StartupContentFramework(qn::Config::database_dir(), {}) != qn::ERR_SUCCESS ||
      sync.Create("bench") != qn::ERR_SUCCESS || tree.Create(sync.id(), g_root) != qn::ERR_SUCCESS ||
      !MakeHeldTree(g_held_root) || held.Create(sync.id(), g_held_root) != qn::ERR_SUCCESS ||
      !qn::AbortInit()) {
    fprintf(stderr, "cannot set up the tree under %s\n", dir.c_str());
    qn::OsDeleteDirectories(dir, true);
    return 1;
  }
  g_tree_uuid = tree.uuid();
  g_tree_id = tree.id();
  g_held_uuid = held.uuid();
  g_held_id = held.id();
  {
    // The rows the rescans compare with.
    FullScan first(g_held_uuid, g_held_root, g_held_id, qn::kScanModeWrite);
    first.set_history_manager(nullptr);
    if (first.Run() != qn::ERR_SUCCESS || CountRows(g_held_uuid) != kHeldEntries + 1) {
      fprintf(stderr, "cannot scan the held tree under %s\n", dir.c_str());
      qn::OsDeleteDirectories(dir, true);
      return 1;
    }
  }

  benchmark::Initialize(&argc, argv);
  benchmark::RegisterBenchmark("tree_scan", BM_TreeScan)
      ->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
  benchmark::RegisterBenchmark("find_sha1sum", BM_FindSha1sum)
      ->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
  benchmark::RegisterBenchmark("rescan_unsearchable_folder", BM_RescanUnsearchableFolder)
      ->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
  benchmark::RegisterBenchmark("rescan_readable_folder", BM_RescanReadableFolder)
      ->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
  bench::RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  reporter.PrintRatio("first full scan of 100,000 files of 4 KiB", "tree_scan", "find_sha1sum",
                      1.5);
  printf("peak memory of the scans: %.1f MiB resident (%.1f MiB above the %.1f MiB before "
         "the first)\n",
         g_peak_kib / 1024.0, (g_peak_kib - g_base_kib) / 1024.0, g_base_kib / 1024.0);
  reporter.PrintRatio("rescan of a folder of 32,000 entries listed but not searched",
                      "rescan_unsearchable_folder", "rescan_readable_folder", 2.0);
  printf("warnings logged by one rescan of the unsearchable folder: %d (target: 1)\n",
         g_held_warnings);

  qn::AbortUninit();
  qn::ShutdownContentFramework();
  qn::SetTreeWatcher(nullptr);
  qn::OsDeleteDirectories(dir, true);
  return 0;
}
