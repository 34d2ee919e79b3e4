// Times FileSha1 over a 1 GiB file against the system's sha1sum of the same
// file (both with the file in the page cache) and prints the ratio.
// Target: FileSha1 within 1.2 times sha1sum's time.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <map>
#include <string>
#include <vector>

#include "kernel/platform/FileSha1.h"
#include "kernel/platform/OsFileSystem.h"

extern char** environ;

namespace {

constexpr size_t kFileSize = size_t{1} << 30;
constexpr size_t kChunk = size_t{1} << 20;

std::string g_path;
std::string g_digest;

bool MakeFile(const std::string& path) {
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  std::vector<unsigned long long> chunk(kChunk / sizeof(unsigned long long));
  unsigned long long state = 0x9e3779b97f4a7c15ULL;
  for (size_t written = 0; written < kFileSize; written += kChunk) {
    for (auto& word : chunk) {
      state ^= state << 13;
      state ^= state >> 7;
      state ^= state << 17;
      word = state;
    }
    if (write(fd, chunk.data(), kChunk) != static_cast<ssize_t>(kChunk)) {
      close(fd);
      return false;
    }
  }
  return close(fd) == 0;
}

// Runs sha1sum on |path| without a shell; returns its 40-digit answer.
std::string RunSha1sum(const std::string& path) {
  int pipe_fds[2];
  if (pipe(pipe_fds) != 0) return std::string();
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], 1);
  posix_spawn_file_actions_addclose(&actions, pipe_fds[0]);
  posix_spawn_file_actions_addclose(&actions, pipe_fds[1]);
  std::string file = path;
  char* argv[] = {const_cast<char*>("sha1sum"), &file[0], nullptr};
  pid_t pid = 0;
  int rc = posix_spawnp(&pid, "sha1sum", &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  close(pipe_fds[1]);
  std::string out;
  char buffer[256];
  ssize_t n;
  while ((n = read(pipe_fds[0], buffer, sizeof(buffer))) > 0) out.append(buffer, n);
  close(pipe_fds[0]);
  if (rc != 0) return std::string();
  int status = 0;
  waitpid(pid, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::string();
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

// Keeps the wall time per run of each benchmark for the ratio.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      if (run.run_type == Run::RT_Iteration && !run.error_occurred) {
        seconds[run.run_name.function_name] =
            run.real_accumulated_time / static_cast<double>(run.iterations);
      }
    }
  }
  std::map<std::string, double> seconds;
};

}  // namespace

int main(int argc, char** argv) {
  char pattern[] = "/tmp/mirabel-sha1-bench-XXXXXX";
  if (mkdtemp(pattern) == nullptr) {
    perror("mkdtemp");
    return 1;
  }
  std::string dir = pattern;
  g_path = dir + "/data.bin";
  int result = 1;
  if (!MakeFile(g_path)) {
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
      RatioReporter reporter;
      benchmark::RunSpecifiedBenchmarks(&reporter);
      benchmark::Shutdown();
      auto ours = reporter.seconds.find("FileSha1");
      auto theirs = reporter.seconds.find("sha1sum");
      if (ours != reporter.seconds.end() && theirs != reporter.seconds.end()) {
        double ratio = ours->second / theirs->second;
        printf("1 GiB: FileSha1 %.3f s, sha1sum %.3f s, ratio %.2f (target <= 1.20): %s\n",
               ours->second, theirs->second, ratio, ratio <= 1.2 ? "met" : "MISSED");
        result = 0;
      }
    }
  }
  qn::OsDeleteDirectories(dir, true);
  return result;
}
