// Times a tar stream written by qn::TarWriter and read back by qn::TarParser
// into another folder against "tar -c | tar -x" of the same files, for a set
// of large files and a set of small ones, and prints the ratios.
// Target: within 1.5 times tar's time for both sets.
#include <event2/buffer.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <string>
#include <thread>
#include <vector>

#include "BenchSupport.h"
#include "kernel/libevent/TarParser.h"
#include "kernel/libevent/TarWriter.h"
#include "kernel/platform/OsFileSystem.h"

namespace {

// One group of files to copy; MakeSet fills the paths, the entries and total_bytes, and SetSource,
// TargetSource and Run read them afterwards.
struct FileSet {
  const char* name;
  int files;
  size_t file_size;
  int files_per_folder;
  std::string source;       // folder holding the files
  std::string target;       // folder each run extracts into
  std::vector<std::string> entries;  // tree paths, "/dNNN/fNNNNN"
  int64_t total_bytes = 0;
};

// large: 20 files of 50 << 20 = 52,428,800 bytes, all in d000; small: 10,000 files of 4,096 bytes,
// 100 per folder, so d000 to d099.
FileSet g_sets[] = {
    {"large", 20, size_t{50} << 20, 20, "", "", {}, 0},
    {"small", 10000, 4096, 100, "", "", {}, 0},
};

bool MakeSet(const std::string& dir, FileSet* set) {
  set->source = dir + "/" + set->name + "-src";
  set->target = dir + "/" + set->name + "-dst";
  bench::PseudoRandomBytes bytes;
  for (int i = 0; i < set->files; ++i) {
    char entry[64];
    // The folder number is the file index divided by files_per_folder, so small file 250 becomes
    // "/d002/f00250".
    snprintf(entry, sizeof(entry), "/d%03d/f%05d", i / set->files_per_folder, i);
    std::string path = set->source + entry;
    // The set is only made if OsCreateDirectory answers 0 for a folder an earlier file already
    // made, since each file asks again for its own parent; with 20 files per folder, 19 of every
    // 20 calls find the folder there.
    if (qn::OsCreateDirectory(path.substr(0, path.rfind('/')), false) != 0) return false;
    if (!bench::WritePseudoRandomFile(path, set->file_size, &bytes)) return false;
    set->entries.push_back(entry);
    set->total_bytes += static_cast<int64_t>(set->file_size);
  }
  return true;
}

class SetSource : public qn::ITarWriterDataSource {
 public:
  explicit SetSource(const FileSet* set) : set_(set) {}
  bool NextFile(std::string* disk_path, std::string* entry_path, std::string* alias,
                int64_t* length) override {
    // next_ walks entries in the order MakeSet wrote them; answering false tells the writer there
    // are no more files.
    if (next_ == set_->entries.size()) return false;
    *entry_path = set_->entries[next_++];
    *disk_path = set_->source + *entry_path;
    alias->clear();
    *length = static_cast<int64_t>(set_->file_size);
    return true;
  }

 private:
  const FileSet* set_;
  size_t next_ = 0;
};

class TargetSource : public qn::ITarParserDataSource {
 public:
  explicit TargetSource(const FileSet* set) : set_(set) {}
  std::string GetDataPath(const std::string& entry_path) override {
    return set_->target + entry_path;
  }
  std::string GetDataRoot() override { return set_->target; }
  std::string GetAlias(const std::string&) override { return std::string(); }

 private:
  const FileSet* set_;
};

// Counts what the parser wrote whole.
class Count : public qn::ITarParserDelegate {
 public:
  void OnTarBegin(const std::string&) override {}
  void OnTarEnd(const std::string&) override {}
  void OnFileBegin(const std::string&, const std::string&) override {}
  void OnFileEnd(const std::string&, const std::string&, const std::string&) override { files++; }
  void OnFileSkip(const std::string&, const std::string&) override {}
  void OnBytesTransferred(const std::string&, const std::string&, int64_t) override {}
  int files = 0;
};

// The sender: fills its output up to 64 KiB with writer steps, as a
// connection does, and hands it to the pipe.
bool SendStream(const FileSet* set, int fd) {
  SetSource source(set);
  qn::TarWriter writer(nullptr, &source);
  evbuffer* output = evbuffer_new();
  qn::err_t result = qn::ERR_AGAIN;
  bool ok = true;
  while (ok && (result == qn::ERR_AGAIN || evbuffer_get_length(output) > 0)) {
    // Writer steps are added until the output holds at least 64 KiB or the writer stops answering
    // ERR_AGAIN; one step can push it past 65,536.
    while (result == qn::ERR_AGAIN && evbuffer_get_length(output) < 65536) {
      result = writer.WriteTo(output);
    }
    while (ok && evbuffer_get_length(output) > 0) ok = evbuffer_write(output, fd) > 0;
    // Once the writer answers ERR_SUCCESS, the outer loop ends only after the output is drained;
    // any other answer fails the run.
    if (result != qn::ERR_AGAIN && result != qn::ERR_SUCCESS) ok = false;
  }
  evbuffer_free(output);
  // Closing the write end makes the receiver's read return 0, which is what ends its loop.
  close(fd);
  return ok;
}

// The receiver: reads what arrives and lets the parser consume it.
bool ReceiveStream(const FileSet* set, int fd, int* files) {
  TargetSource target(set);
  Count count;
  qn::TarParser parser(&target, &count);
  evbuffer* input = evbuffer_new();
  bool ok = true;
  for (;;) {
    evbuffer_iovec extent;
    // Each pass reserves one 128 KiB extent, reads into it directly and commits only the n bytes
    // read.
    if (evbuffer_reserve_space(input, 131072, &extent, 1) != 1) {
      ok = false;
      break;
    }
    ssize_t n = read(fd, extent.iov_base, extent.iov_len);
    if (n <= 0) break;
    extent.iov_len = static_cast<size_t>(n);
    evbuffer_commit_space(input, &extent, 1);
    // While more input may follow, the parser is expected to answer ERR_AGAIN; any other answer
    // stops the receiver.
    if (parser.ParseBuffer(input) != qn::ERR_AGAIN) {
      ok = false;
      break;
    }
  }
  // Once input has ended, FinishBuffer must answer ERR_SUCCESS for the stream to count as read
  // whole.
  ok = ok && parser.FinishBuffer(input) == qn::ERR_SUCCESS;
  evbuffer_free(input);
  close(fd);
  *files = count.files;
  return ok;
}

bool RunOurs(const FileSet* set) {
  int pipe_fds[2];
  if (pipe2(pipe_fds, O_CLOEXEC) != 0) return false;
  int files = 0;
  bool received = false;
  // The receiver runs on its own thread, so the sender can keep writing without a full pipe
  // stalling it; received and files are read only after join.
  std::thread receiver([&] { received = ReceiveStream(set, pipe_fds[0], &files); });
  bool sent = SendStream(set, pipe_fds[1]);
  receiver.join();
  // Success also needs one OnFileEnd for every file in the set.
  return sent && received && files == set->files;
}

// tar -c -C source . | tar -x -C target, without a shell.
bool RunTar(const FileSet* set) {
  int pipe_fds[2];
  if (pipe2(pipe_fds, O_CLOEXEC) != 0) return false;
  return bench::RunConnectedPrograms({"tar", "-c", "-C", set->source, "."}, pipe_fds[1],
                                     {"tar", "-x", "-C", set->target}, pipe_fds[0]);
}

void Run(benchmark::State& state, FileSet* set, bool ours) {
  for (auto _ : state) {
    state.PauseTiming();
    // With the clock paused, the target is emptied and sync flushes the previous run's writes, so
    // no run pays for the one before.
    qn::OsDeleteDirectories(set->target, true);
    qn::OsCreateDirectory(set->target, false);
    sync();
    state.ResumeTiming();
    if (!(ours ? RunOurs(set) : RunTar(set))) {
      state.SkipWithError(ours ? "TarWriter/TarParser failed" : "tar failed");
      return;
    }
  }
  // For example, the large set over 3 iterations gives 3 × 1,048,576,000 = 3,145,728,000 bytes.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * set->total_bytes);
}

}  // namespace

int main(int argc, char** argv) {
  std::string dir = bench::MakeBenchDir("tar");
  if (dir.empty()) return 1;
  int result = 0;
  // Every set is attempted even after one fails, so each failure is reported before the program
  // exits with 1.
  for (FileSet& set : g_sets) {
    if (!MakeSet(dir, &set)) {
      fprintf(stderr, "cannot write the %s files under %s\n", set.name, dir.c_str());
      result = 1;
    }
  }
  if (result == 0) {
    benchmark::Initialize(&argc, argv);
    for (FileSet& set : g_sets) {
      std::string name = set.name;
      // The lambda keeps a reference into g_sets, which outlives the benchmarks; real time is
      // measured because the work runs on another thread or in child processes.
      benchmark::RegisterBenchmark(("qn_tar/" + name).c_str(),
                                   [&set](benchmark::State& s) { Run(s, &set, true); })
          ->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
      benchmark::RegisterBenchmark(("tar/" + name).c_str(),
                                   [&set](benchmark::State& s) { Run(s, &set, false); })
          ->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
    }
    bench::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    for (const FileSet& set : g_sets) {
      std::string name = set.name;
      std::string label = std::to_string(set.files) + " files of " +
                          std::to_string(set.file_size) + " bytes";
      // A ratio of our time over tar's above 1.5, or one that cannot be printed, makes the exit
      // code 1.
      if (!reporter.PrintRatio(label.c_str(), "qn_tar/" + name, "tar/" + name, 1.5)) result = 1;
    }
  }
  // The bench folder is removed whether the runs passed or not.
  qn::OsDeleteDirectories(dir, true);
  return result;
}
