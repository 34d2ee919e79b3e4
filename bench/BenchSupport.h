// Pieces shared by the benchmark programs: test data, running a system tool
// without a shell, and the reporter that keeps each benchmark's time so a
// program can print its ratio against the tool it is measured against.
#ifndef QN_BENCH_BENCH_SUPPORT_H_
#define QN_BENCH_BENCH_SUPPORT_H_

#include <benchmark/benchmark.h>
#include <stddef.h>
#include <stdint.h>

#include <map>
#include <string>
#include <vector>

namespace bench {

// A fast xorshift stream, so the data does not compress or repeat.
class PseudoRandomBytes {
 public:
  void Fill(char* data, size_t size);

 private:
  uint64_t state_ = 0x9e3779b97f4a7c15ULL;
};

// Writes |size| bytes of |source| to |path| (created or truncated, 0644).
bool WritePseudoRandomFile(const std::string& path, size_t size, PseudoRandomBytes* source);

// A new private folder under /tmp named after |name|; empty on failure.
std::string MakeBenchDir(const char* name);

// Runs |argv| (argv[0] looked up in PATH) and waits for it; true when it
// exits with 0. With |output|, the program's standard output is kept there.
bool RunProgram(const std::vector<std::string>& argv, std::string* output = nullptr);

// Runs |writer| with its standard output on |writer_out| and |reader| with
// its standard input on |reader_in| (argv[0] looked up in PATH, both at
// once), closes both descriptors here and waits for both; true when both
// exit with 0. Other descriptors of this process reach the programs unless
// they are close-on-exec.
bool RunConnectedPrograms(const std::vector<std::string>& writer, int writer_out,
                          const std::vector<std::string>& reader, int reader_in);

// The tar pipe over a TCP connection on 127.0.0.1: "tar -c -C source ."
// writing into one end, "tar -x -C target" reading the other, two processes
// and no shell. True when both exit with 0.
bool RunTarPipeOverLoopback(const std::string& source, const std::string& target);

// The same tar pipe between two network namespaces (names as "ip netns"
// knows them): the connection is made from a socket in |source_ns| to a
// listener on |target_address| in |target_ns|, "tar -c" runs under
// "ip netns exec |source_ns|" and "tar -x" under "ip netns exec
// |target_ns|". Needs root. True when both exit with 0.
bool RunTarPipeBetweenNamespaces(const std::string& source, const std::string& source_ns,
                                 const std::string& target, const std::string& target_ns,
                                 const std::string& target_address);

// The largest resident size, in MiB, of this process and of the largest
// child it has waited for.
double PeakMemoryMiB();
double PeakChildMemoryMiB();

// Console output plus the wall time of one iteration of each benchmark.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override;

  // Prints "|label|: ours s, theirs s, ratio r (target <= t): met|MISSED",
  // or only the ratio when |target| is 0 (a comparison for reference).
  // False when either benchmark has no time.
  bool PrintRatio(const char* label, const std::string& ours, const std::string& theirs,
                  double target) const;

 private:
  std::map<std::string, double> seconds_;
};

}  // namespace bench

#endif  // QN_BENCH_BENCH_SUPPORT_H_
