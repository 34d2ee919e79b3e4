// Times one sync of a pair of trees on this machine through the transfer
// server over 127.0.0.1, from planning to both File tables equal: the
// updater plans, the sync-file task pushes, the receiving side's push
// receiver writes every file and row. Two sets: 10,000 files of 4 KiB and
// 1 GiB in 20 files. The same folder is copied by "cp -r" and by a tar
// pipe over a TCP connection on 127.0.0.1 in the same run. Targets: the
// 1 GiB set within 2 times the tar pipe's time, the small files within
// 15 times cp's time. The scan that records the source tree's rows runs
// before the clock starts.
#include <stdio.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "BenchSupport.h"
#include "kernel/SyncTreeAgent.h"
#include "kernel/TreeManager.h"
#include "kernel/database/ContentFramework.h"
#include "kernel/database/ContentResolver.h"
#include "kernel/database/ContentUris.h"
#include "kernel/database/ICursor2.h"
#include "kernel/database/PlainConfig.h"
#include "kernel/libevent/LibEventBase.h"
#include "kernel/libevent/TransferServer2.h"
#include "kernel/monitor/FsVisitor.h"
#include "kernel/monitor/ReadFsTask.h"
#include "kernel/platform/OsFileSystem.h"
#include "kernel/platform/OsFsTraverser.h"
#include "kernel/transfer/IndexMonitor.h"
#include "kernel/utils/AbortRegistry.h"
#include "kernel/utils/Config.h"
#include "kernel/utils/Device.h"
#include "kernel/utils/Log.h"
#include "kernel/utils/StringUtils.h"
#include "kernel/utils/Sync.h"
#include "kernel/utils/SyncList.h"
#include "kernel/utils/Tree.h"
#include "kernel/utils/TreeHooks.h"
#include "kernel/utils/TreePairLock.h"
#include "kernel/worker/SyncFileTask.h"
#include "kernel/worker/SyncUpdater.h"

namespace {

class QuietLogger : public qn::ILogger {
 public:
  // Prints only messages at level 2 and above; every other argument is ignored.
  void Log(int level, const char*, int, const char*, int, const char* text, int) override {
    if (level >= 2) fprintf(stderr, "%s\n", text);
  }
};

// The folders are not watched while they are copied.
class NoWatch : public qn::ITreeWatcher {
 public:
  qn::err_t AddWatch(const std::string&) override { return qn::ERR_SUCCESS; }
  qn::err_t DelWatch(const std::string&) override { return qn::ERR_SUCCESS; }
};

// The peer takes every pushed state (its own filter is not measured).
class TakeAll : public qn::IPushMetaFilter {
 public:
  // Copies every requested stat into the response, so every proposed file is pushed.
  qn::err_t Filter(const qn::MsgFilterPushSyncMetaRequest& request,
                   qn::MsgFilterPushSyncMetaResponse* response) override {
    for (const qn::MsgStat& stat : request.stats()) *response->add_stats() = stat;
    return qn::ERR_SUCCESS;
  }
};

// Walks the root with FsVisitor, sorts the stats by path, and merges them into the tree's File
// table. The IndexMonitor is sized to the stat count and uses this task's TreeManager.
class ScanTask : public qn::ReadFsTask {
 public:
  using ReadFsTask::ReadFsTask;
  qn::err_t Run() override {
    qn::FsVisitor visitor(root(), tree_id());
    qn::OsFsTraverser(root(), &visitor).Traverse();
    visitor.SortByPath();
    qn::IndexMonitor index(tree_id(), static_cast<int>(visitor.stats().size()), &manager);
    return MergeWithTable(&visitor, &index);
  }
  qn::TreeManager manager;
};

struct Set {
  const char* name;
  int files;
  size_t file_size;
  std::string source;
  std::string target;
};

// The two devices: the receiving side's server, and the server that runs
// the sending side's client tasks, each on its own event loop.
struct Devices {
  qn::TransferServer2* receiving;
  qn::TransferServer2* sending;
};

// Gives each PrepareTrees call a distinct sync name: bench-1, bench-2, and so on.
int g_round = 0;

// Counts rows by stepping a cursor over the id column; a null cursor counts 0.
int RowCount(const std::string& tree_uuid) {
  const char* projection[] = {"id"};
  std::unique_ptr<qn::ICursor2> cursor(qn::GetContentResolver()->QueryWithSelection(
      qn::GenTreeProviderFileUri(tree_uuid), projection, 1, nullptr, nullptr));
  int count = 0;
  while (cursor && cursor->MoveToNext()) ++count;
  return count;
}

// A fresh sync whose two trees are the set's folders, the source scanned.
bool PrepareTrees(const Set& set, std::unique_ptr<qn::Tree>* source,
                  std::unique_ptr<qn::Tree>* target) {
  // A sync is created with two trees, and each tree gets the sync-list path "/". The active tree
  // sets are then recomputed and both Tree objects loaded. The source is scanned so its File table
  // is full before the clock starts. The function returns false at the first failure.
  qn::NormalSync sync;
  if (sync.Create(qn::StringPrintf("bench-%d", ++g_round)) != qn::ERR_SUCCESS) return false;
  qn::SyncTree a;
  qn::SyncTree b;
  if (a.Create(sync.id(), set.source) != qn::ERR_SUCCESS ||
      b.Create(sync.id(), set.target) != qn::ERR_SUCCESS) {
    return false;
  }
  if (qn::AddSyncListPath(a.id(), "/") != qn::ERR_SUCCESS ||
      qn::AddSyncListPath(b.id(), "/") != qn::ERR_SUCCESS) {
    return false;
  }
  qn::RecomputeActiveTreeSets();
  source->reset(qn::Tree::GetById(a.id()));
  target->reset(qn::Tree::GetById(b.id()));
  ScanTask scan(a.uuid(), set.source, a.id(), qn::kScanModeWrite);
  return *source && *target && scan.Run() == qn::ERR_SUCCESS;
}

// Polls every millisecond until TryLock succeeds, then releases the lock at once. Success shows
// that no one held the tree at that moment.
void WaitFree(int tree_id) {
  while (!qn::TryLock(tree_id, tree_id)) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  qn::Unlock(tree_id, tree_id);
}

bool RunSync(const Set& set, const Devices& devices, const qn::Tree& source,
             const qn::Tree& target) {
  TakeAll filter;
  qn::Device device;
  device.route_port = 1;
  // The device points at the receiving server's data port on 127.0.0.1.
  device.data_port = devices.receiving->data_port();
  qn::SyncUpdater updater(source.id(), target.id());
  if (!updater.Initialize()) return false;
  updater.SetPushFilter(&filter);
  updater.SetTransferServer(devices.sending);
  updater.Update(&device, "127.0.0.1");
  // The plan must cover every file, for example 10,000 in the small set, before any push runs.
  if (updater.task()->push_file_count() != set.files) return false;
  if (updater.task()->Run() != qn::ERR_SUCCESS) return false;
  // The receiver has written every row once it lets go of the tree.
  WaitFree(target.id());
  return true;
}

enum class Copier { kSync, kTarPipe, kCp };

// Setup is untimed. The target is emptied and recreated, and trees are prepared only for the sync
// copier. sync() then flushes pending writes so their writeback is not charged to the timed copy.
void Run(benchmark::State& state, Copier copier, const Set* set, const Devices* devices) {
  for (auto _ : state) {
    state.PauseTiming();
    std::unique_ptr<qn::Tree> source;
    std::unique_ptr<qn::Tree> target;
    qn::OsDeleteDirectories(set->target, true);
    qn::OsCreateDirectory(set->target, false);
    if (copier == Copier::kSync && !PrepareTrees(*set, &source, &target)) {
      state.SkipWithError("cannot prepare the trees");
      return;
    }
    sync();
    state.ResumeTiming();
    bool done = false;
    switch (copier) {
      case Copier::kSync:
        done = RunSync(*set, *devices, *source, *target);
        break;
      case Copier::kTarPipe:
        done = bench::RunTarPipeOverLoopback(set->source, set->target);
        break;
      case Copier::kCp:
        done = bench::RunProgram({"cp", "-r", set->source + "/.", set->target});
        break;
    }
    // The row comparison and the deletion of the trees fall outside the timing. Deleting the trees
    // lets the next iteration prepare fresh ones.
    state.PauseTiming();
    // For the sync copier, source and target are non-null here because PrepareTrees returned true
    // only with both loaded.
    if (done && copier == Copier::kSync &&
        RowCount(source->uuid()) != RowCount(target->uuid())) {
      done = false;
    }
    if (copier == Copier::kSync) {
      (void)qn::Tree::DeleteById(target->id());
      (void)qn::Tree::DeleteById(source->id());
    }
    state.ResumeTiming();
    // The failure is reported only after cleanup, so no trees are left behind.
    if (!done) {
      state.SkipWithError("the copy failed");
      return;
    }
  }
}

// Files are named f00000.bin, f00001.bin, and so on. One shared byte stream makes every file
// differ. Example: the large set writes 20 files of 53,687,091 bytes each.
bool MakeFiles(const Set& set, bench::PseudoRandomBytes* bytes) {
  if (qn::OsCreateDirectory(set.source, false) != 0) return false;
  for (int i = 0; i < set.files; ++i) {
    std::string path = qn::StringPrintf("%s/f%05d.bin", set.source.c_str(), i);
    if (!bench::WritePseudoRandomFile(path, set.file_size, bytes)) return false;
  }
  return true;
}

}  // namespace

// The logger and the watcher are installed first. Then the home directory, configuration, content
// framework and abort registry are set up, and the files are made. Both servers are initialized
// and started on their own loops. Teardown runs in the reverse order.
int main(int argc, char** argv) {
  std::string dir = bench::MakeBenchDir("sync_pair");
  if (dir.empty()) return 1;
  QuietLogger logger;
  qn::SetLogger(&logger);
  NoWatch no_watch;
  qn::SetTreeWatcher(&no_watch);
  Set sets[] = {
      {"10000_files_4KiB", 10000, 4096, dir + "/small", dir + "/small-copy"},
      {"1GiB_20_files", 20, (size_t{1} << 30) / 20, dir + "/large", dir + "/large-copy"},
  };
  int result = 0;
  bench::PseudoRandomBytes bytes;
  qn::Config::SetHomeDir(dir + "/home");
  qn::LibEventBase receiving_loop;
  qn::TransferServer2 receiving;
  qn::LibEventBase sending_loop;
  qn::TransferServer2 sending;
  Devices devices = {&receiving, &sending};
  // The && chain stops at the first failing step, and later steps are not attempted.
  bool ready = qn::Config::CreateDirectories() == qn::ERR_SUCCESS &&
               qn::PlainConfig::Initialize(dir + "/home") == qn::ERR_SUCCESS &&
               qn::StartupContentFramework(qn::Config::database_dir(), {}) == qn::ERR_SUCCESS &&
               qn::AbortInit();
  // Once ready is false, no more files are made.
  for (const Set& set : sets) ready = ready && MakeFiles(set, &bytes);
  receiving.Initialize(0, qn::GetSyncTreeAgent());
  sending.Initialize(0, qn::GetSyncTreeAgent());
  receiving_loop.RegisterVirtualServer(&receiving);
  sending_loop.RegisterVirtualServer(&sending);
  // The receiving server must report a nonzero data port after its loop starts, because RunSync
  // connects to that port.
  ready = ready && receiving_loop.Startup() == qn::ERR_SUCCESS &&
          sending_loop.Startup() == qn::ERR_SUCCESS && receiving.data_port() != 0;
  if (!ready) {
    fprintf(stderr, "cannot prepare the files, the store or the servers under %s\n", dir.c_str());
    result = 1;
  } else {
    benchmark::Initialize(&argc, argv);
    // Each set is crossed with each copier under the name prefix/set, for example
    // "sync/1GiB_20_files". This is the key RatioReporter stores and PrintRatio looks up.
    const struct {
      const char* prefix;
      Copier copier;
    } copiers[] = {
        {"sync", Copier::kSync}, {"tar_over_tcp", Copier::kTarPipe}, {"cp_r", Copier::kCp}};
    for (const Set& set : sets) {
      for (const auto& copier : copiers) {
        std::string name = std::string(copier.prefix) + "/" + set.name;
        Copier kind = copier.copier;
        const Set* which = &set;
        // which and kind are captured by value and devices by reference; devices lives in main
        // past RunSpecifiedBenchmarks.
        benchmark::RegisterBenchmark(name.c_str(), [which, &devices, kind](benchmark::State& s) {
          Run(s, kind, which, &devices);
        })->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);
      }
    }
    bench::RatioReporter reporter;
    // Taken before the runs, so set-up memory can be told apart from the peak.
    double before = bench::PeakMemoryMiB();
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    // Printing stops at the first pair that lacks a time, and the program then exits with 1.
    // Target 0 prints a ratio for reference only.
    bool printed =
        reporter.PrintRatio("Sync of 10,000 files of 4 KiB, against cp -r", "sync/10000_files_4KiB",
                            "cp_r/10000_files_4KiB", 15) &&
        reporter.PrintRatio("Sync of 10,000 files of 4 KiB, against the tar pipe",
                            "sync/10000_files_4KiB", "tar_over_tcp/10000_files_4KiB", 0) &&
        reporter.PrintRatio("Sync of 1 GiB in 20 files, against the tar pipe",
                            "sync/1GiB_20_files", "tar_over_tcp/1GiB_20_files", 2) &&
        reporter.PrintRatio("Sync of 1 GiB in 20 files, against cp -r", "sync/1GiB_20_files",
                            "cp_r/1GiB_20_files", 0);
    printf("Peak memory: this process %.1f MiB (%.1f MiB before the runs); largest child process "
           "waited for, as the system counts it: %.1f MiB\n",
           bench::PeakMemoryMiB(), before, bench::PeakChildMemoryMiB());
    if (!printed) result = 1;
  }
  // Each loop is shut down before its server is unregistered. The logger and watcher are reset to
  // null before the local objects they point to go out of scope.
  sending_loop.Shutdown();
  sending_loop.UnregisterVirtualServer(&sending);
  receiving_loop.Shutdown();
  receiving_loop.UnregisterVirtualServer(&receiving);
  qn::AbortUninit();
  qn::ClearAllSyncLists();
  qn::ShutdownContentFramework();
  qn::PlainConfig::Reset();
  qn::SetTreeWatcher(nullptr);
  qn::SetLogger(nullptr);
  // Removes the data sets, the copies and the home directory with its databases.
  qn::OsDeleteDirectories(dir, true);
  return result;
}
