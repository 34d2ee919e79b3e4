// Times the first full scan of a tree of 100,000 files of 4 KiB (every file
// hashed, every row written through the scan's batches) against
// `find -type f -print0 | xargs -0 sha1sum` of the same tree, and prints the
// ratio and the scan's peak memory. Target: within 1.5 times find|sha1sum.
#include <benchmark/benchmark.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>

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
#include "kernel/utils/Sync.h"
#include "kernel/utils/Tree.h"
#include "kernel/utils/TreeHooks.h"

namespace {

constexpr int kFiles = 100000;
constexpr int kFilesPerDir = 1000;
constexpr size_t kFileSize = 4096;

std::string g_root;
std::string g_tree_uuid;
int g_tree_id = -1;
long g_peak_kib = 0;
long g_base_kib = 0;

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

int CountRows() {
  std::unique_ptr<qn::ICursor2> cursor(qn::GetContentResolver()->QueryWithSelection(
      qn::GenTreeProviderFileUri(g_tree_uuid), qn::kFileStatProjection, 1, nullptr, nullptr));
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
    int rows = CountRows();
    if (result != qn::ERR_SUCCESS || rows != kFiles + kFiles / kFilesPerDir) {
      state.SkipWithError("the scan did not write a row for every entry");
    }
    state.ResumeTiming();
  }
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
  NoWatcher watcher;
  qn::SetTreeWatcher(&watcher);
  qn::Config::SetHomeDir(dir + "/home");
  qn::Config::set_device_name("bench");
  qn::NormalSync sync;
  qn::SyncTree tree;
  if (mkdir(g_root.c_str(), 0755) != 0 || !MakeTree(g_root) ||
      qn::PlainConfig::Initialize(dir + "/home") != qn::ERR_SUCCESS ||
      qn::StartupContentFramework(qn::Config::database_dir(), {}) != qn::ERR_SUCCESS ||
      sync.Create("bench") != qn::ERR_SUCCESS || tree.Create(sync.id(), g_root) != qn::ERR_SUCCESS ||
      !qn::AbortInit()) {
    fprintf(stderr, "cannot set up the tree under %s\n", dir.c_str());
    qn::OsDeleteDirectories(dir, true);
    return 1;
  }
  g_tree_uuid = tree.uuid();
  g_tree_id = tree.id();

  benchmark::Initialize(&argc, argv);
  benchmark::RegisterBenchmark("tree_scan", BM_TreeScan)
      ->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
  benchmark::RegisterBenchmark("find_sha1sum", BM_FindSha1sum)
      ->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
  bench::RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  reporter.PrintRatio("first full scan of 100,000 files of 4 KiB", "tree_scan", "find_sha1sum",
                      1.5);
  printf("peak memory of the scans: %.1f MiB resident (%.1f MiB above the %.1f MiB before "
         "the first)\n",
         g_peak_kib / 1024.0, (g_peak_kib - g_base_kib) / 1024.0, g_base_kib / 1024.0);

  qn::AbortUninit();
  qn::ShutdownContentFramework();
  qn::SetTreeWatcher(nullptr);
  qn::OsDeleteDirectories(dir, true);
  return 0;
}
