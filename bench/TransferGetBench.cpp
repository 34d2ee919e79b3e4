// Times a "GET tar" of 1 GiB in 20 files over 127.0.0.1, from a transfer
// server to a client get task of the same process (each side on its own
// event loop, as two devices would be), against a tar pipe over a TCP
// connection on 127.0.0.1 ("tar -c" writing into one end, "tar -x" reading
// the other, each its own process) of the same folder, and prints the
// ratio. Target: within 1.5 times the tar pipe's time. "cp -r" is timed too
// for a second line: it copies inside the kernel, so no transfer over a
// socket comes near it.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include "BenchSupport.h"
#include "kernel/SyncTreeAgent.h"
#include "kernel/database/ContentFramework.h"
#include "kernel/database/ContentResolver.h"
#include "kernel/database/ContentUris.h"
#include "kernel/database/ContentValues.h"
#include "kernel/database/PlainConfig.h"
#include "kernel/libevent/IGetTask.h"
#include "kernel/libevent/LibEventBase.h"
#include "kernel/libevent/TransferServer2.h"
#include "kernel/platform/OsFileSystem.h"
#include "kernel/utils/Config.h"
#include "kernel/utils/Log.h"
#include "kernel/utils/Sync.h"
#include "kernel/utils/TableCodes.h"

namespace {

constexpr int kFiles = 20;
constexpr size_t kTotalBytes = size_t{1} << 30;
constexpr size_t kFileSize = kTotalBytes / kFiles;
const char kTreeUuid[] = "5a5a5a5a-5a5a-4a5a-8a5a-5a5a5a5a5a5a";

// Keeps the per-file log lines of the transfer out of the timing output.
class QuietLogger : public qn::ILogger {
 public:
  void Log(int level, const char*, int, const char*, int, const char* text, int) override {
    if (level >= 2) fprintf(stderr, "%s\n", text);
  }
};

struct Setup {
  std::string dir;
  std::string source;  // the served tree's root
  std::string target;  // where each run puts its copy
  std::vector<std::string> paths;
};

bool MakeFiles(Setup* setup) {
  if (qn::OsCreateDirectory(setup->source, false) != 0) return false;
  bench::PseudoRandomBytes bytes;
  for (int i = 0; i < kFiles; ++i) {
    char entry[32];
    snprintf(entry, sizeof(entry), "/f%02d.bin", i);
    if (!bench::WritePseudoRandomFile(setup->source + entry, kFileSize, &bytes)) return false;
    setup->paths.push_back(entry);
  }
  return true;
}

// The store with one sync whose local tree is the source folder.
bool StartStore(const Setup& setup) {
  qn::Config::SetHomeDir(setup.dir + "/home");
  if (qn::PlainConfig::Initialize(setup.dir + "/home") != qn::ERR_SUCCESS) return false;
  if (qn::StartupContentFramework(qn::Config::database_dir(), {}) != qn::ERR_SUCCESS) return false;
  qn::NormalSync sync;
  if (sync.Create("bench") != qn::ERR_SUCCESS) return false;
  qn::ContentValues values;
  values.PutString("uuid", kTreeUuid, true);
  values.PutString("root", setup.source, true);
  values.PutInt("device_id", 0);
  values.PutInt("sync_id", sync.id());
  values.PutInt("status", qn::TableTree::STATUS_NORMAL);
  values.PutInt64("last_find", -1);
  values.PutInt("backup_type", qn::TableTree::BACKUP_TYPE_NONE);
  values.PutBool("is_enabled", true);
  return qn::GetContentResolver()->Insert(qn::kTreeUri, values, qn::kConflictNone) > 0;
}

// The serving device's server and the fetching device's, each on its own
// event loop as on two machines.
struct Devices {
  qn::TransferServer2* serving;
  qn::TransferServer2* fetching;
};

bool RunGet(const Setup& setup, const Devices& devices) {
  std::string address = "tcp://127.0.0.1:" + std::to_string(devices.serving->data_port());
  std::unique_ptr<qn::IGetTask> task(
      devices.fetching->CreateGetTask(nullptr, -1, "tar", kTreeUuid, address));
  for (const std::string& path : setup.paths) {
    if (task->AppendFile(path, kFileSize) != qn::ERR_SUCCESS) return false;
  }
  return task->Execute(setup.target) == qn::ERR_SUCCESS;
}

// cp -r source target, without a shell.
bool RunCp(const Setup& setup) {
  return bench::RunProgram({"cp", "-r", setup.source + "/.", setup.target});
}

// tar -c of the source into a loopback TCP connection, tar -x of the other
// end into the target.
bool RunTarOverTcp(const Setup& setup) {
  return bench::RunTarPipeOverLoopback(setup.source, setup.target);
}

enum class Copier { kGetTar, kTarOverTcp, kCp };

bool RunOnce(Copier copier, const Setup& setup, const Devices& devices) {
  switch (copier) {
    case Copier::kGetTar:
      return RunGet(setup, devices);
    case Copier::kTarOverTcp:
      return RunTarOverTcp(setup);
    case Copier::kCp:
      return RunCp(setup);
  }
  return false;
}

void Run(benchmark::State& state, Copier copier, const Setup* setup, const Devices* devices) {
  for (auto _ : state) {
    state.PauseTiming();
    qn::OsDeleteDirectories(setup->target, true);
    qn::OsCreateDirectory(setup->target, false);
    sync();
    state.ResumeTiming();
    if (!RunOnce(copier, *setup, *devices)) {
      state.SkipWithError("the copy failed");
      return;
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                          static_cast<int64_t>(kTotalBytes));
}

}  // namespace

int main(int argc, char** argv) {
  std::string dir = bench::MakeBenchDir("transfer");
  if (dir.empty()) return 1;
  QuietLogger logger;
  qn::SetLogger(&logger);
  Setup setup;
  setup.dir = dir;
  setup.source = setup.dir + "/source";
  setup.target = setup.dir + "/target";
  int result = 0;
  qn::LibEventBase loop;
  qn::TransferServer2 server;
  qn::LibEventBase fetch_loop;
  qn::TransferServer2 fetch_server;
  Devices devices = {&server, &fetch_server};
  if (!MakeFiles(&setup) || !StartStore(setup)) {
    fprintf(stderr, "cannot prepare the files and the store under %s\n", setup.dir.c_str());
    result = 1;
  } else {
    server.Initialize(0, qn::GetSyncTreeAgent());
    fetch_server.Initialize(0, qn::GetSyncTreeAgent());
    loop.RegisterVirtualServer(&server);
    fetch_loop.RegisterVirtualServer(&fetch_server);
    if (loop.Startup() != qn::ERR_SUCCESS || server.data_port() == 0 ||
        fetch_loop.Startup() != qn::ERR_SUCCESS) {
      fprintf(stderr, "cannot start the transfer server\n");
      result = 1;
    }
  }
  if (result == 0) {
    benchmark::Initialize(&argc, argv);
    const struct {
      const char* name;
      Copier copier;
    } runs[] = {
        {"get_tar/1GiB_20_files", Copier::kGetTar},
        {"tar_over_tcp/1GiB_20_files", Copier::kTarOverTcp},
        {"cp_r/1GiB_20_files", Copier::kCp},
    };
    for (const auto& run : runs) {
      Copier copier = run.copier;
      benchmark::RegisterBenchmark(run.name, [&setup, &devices, copier](benchmark::State& s) {
        Run(s, copier, &setup, &devices);
      })->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
    }
    bench::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    std::string label = "GET tar of " + std::to_string(kFiles) + " files, 1 GiB over 127.0.0.1";
    std::string against_cp = label + ", against cp";
    if (!reporter.PrintRatio(label.c_str(), "get_tar/1GiB_20_files", "tar_over_tcp/1GiB_20_files",
                             1.5) ||
        !reporter.PrintRatio(against_cp.c_str(), "get_tar/1GiB_20_files", "cp_r/1GiB_20_files",
                             0)) {
      result = 1;
    }
  }
  // Stopping a loop always answers 0; the store's close is logged by itself.
  fetch_loop.Shutdown();
  fetch_loop.UnregisterVirtualServer(&fetch_server);
  loop.Shutdown();
  loop.UnregisterVirtualServer(&server);
  qn::ShutdownContentFramework();
  qn::PlainConfig::Reset();
  qn::SetLogger(nullptr);
  qn::OsDeleteDirectories(setup.dir, true);
  return result;
}
