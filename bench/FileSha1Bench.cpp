// Times FileSha1 over a 1 GiB file against the system's sha1sum of the same
// file (both with the file in the page cache) and prints the ratio.
// Target: FileSha1 within 1.2 times sha1sum's time.
#include <stdio.h>

#include <string>

#include "BenchSupport.h"
#include "kernel/platform/FileSha1.h"
#include "kernel/platform/OsFileSystem.h"

namespace {

constexpr size_t kFileSize = size_t{1} << 30;

std::string g_path;
std::string g_digest;

// The system's sha1sum of |path|, run without a shell; its 40-digit answer.
std::string RunSha1sum(const std::string& path) {
  std::string out;
  if (!bench::RunProgram({"sha1sum", path}, &out)) return std::string();
  return out.substr(0, 40);
}

void BM_FileSha1(benchmark::State& state) {
  for (auto _ : state) {
    std::string digest;
    if (qn::FileSha1(g_path, &digest) != qn::ERR_SUCCESS || digest != g_digest) {
      state.SkipWithError("FileSha1 failed or disagrees with sha1sum");
      return;
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kFileSize));
}

void BM_Sha1sum(benchmark::State& state) {
  for (auto _ : state) {
    if (RunSha1sum(g_path) != g_digest) {
      state.SkipWithError("sha1sum failed");
      return;
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kFileSize));
}

}  // namespace

int main(int argc, char** argv) {
  std::string dir = bench::MakeBenchDir("sha1");
  if (dir.empty()) return 1;
  g_path = dir + "/data.bin";
  int result = 1;
  bench::PseudoRandomBytes bytes;
  if (!bench::WritePseudoRandomFile(g_path, kFileSize, &bytes)) {
    fprintf(stderr, "cannot write %s\n", g_path.c_str());
  } else {
    // Reading once warms the page cache for both contenders.
    g_digest = RunSha1sum(g_path);
    if (g_digest.size() != 40) {
      fprintf(stderr, "sha1sum is not available\n");
    } else {
      benchmark::Initialize(&argc, argv);
      benchmark::RegisterBenchmark("FileSha1", BM_FileSha1)->Unit(benchmark::kMillisecond)
          ->UseRealTime()->Iterations(3);
      benchmark::RegisterBenchmark("sha1sum", BM_Sha1sum)->Unit(benchmark::kMillisecond)
          ->UseRealTime()->Iterations(3);
      bench::RatioReporter reporter;
      benchmark::RunSpecifiedBenchmarks(&reporter);
      benchmark::Shutdown();
      if (reporter.PrintRatio("1 GiB", "FileSha1", "sha1sum", 1.2)) result = 0;
    }
  }
  qn::OsDeleteDirectories(dir, true);
  return result;
}
