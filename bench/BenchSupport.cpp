/*
 * Provides helpers for the benchmark programs: repeatable pseudo-random data written to files, a
 * private directory under /tmp, and external programs started with posix_spawnp without a shell. A
 * started program's standard output can be collected through a pipe. Two programs can also be
 * joined through a TCP connection, either on loopback or between network namespaces. RatioReporter
 * extends the console reporter by keeping each benchmark's mean iteration time keyed by name;
 * PrintRatio reads those times later, so it gives results only after RunSpecifiedBenchmarks has
 * run with that reporter. Peak memory comes from getrusage's maximum resident size.
 */
#include "BenchSupport.h"

#include <fcntl.h>
#include <sched.h>
#include <spawn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <thread>

// Passed to every spawned program, so each inherits this process's environment, including the PATH
// that posix_spawnp searches.
extern char** environ;

namespace bench {

// Each 8-byte word advances the xorshift state once and copies it in native byte order. A tail
// shorter than 8 bytes takes bytes of the last state without advancing it. Example: size 11 fills
// bytes 0 to 7 from one step, then bytes 8, 9 and 10 from state bytes 0, 1 and 2. The state
// carries over between calls and always starts from the same seed, so every run produces the same
// data.
void PseudoRandomBytes::Fill(char* data, size_t size) {
  size_t i = 0;
  for (; i + 8 <= size; i += 8) {
    state_ ^= state_ << 13;
    state_ ^= state_ >> 7;
    state_ ^= state_ << 17;
    memcpy(data + i, &state_, 8);
  }
  for (; i < size; ++i) data[i] = static_cast<char>(state_ >> (8 * (i % 8)));
}

bool WritePseudoRandomFile(const std::string& path, size_t size, PseudoRandomBytes* source) {
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  // The chunk is capped at 1 MiB, and a smaller file uses exactly its own size. Size 0 gives an
  // empty chunk, skips the loop and leaves an empty file.
  std::vector<char> chunk(size < (size_t{1} << 20) ? size : (size_t{1} << 20));
  bool ok = true;
  for (size_t written = 0; ok && written < size;) {
    size_t n = size - written < chunk.size() ? size - written : chunk.size();
    source->Fill(chunk.data(), n);
    // A short write counts as failure and ends the loop.
    ok = write(fd, chunk.data(), n) == static_cast<ssize_t>(n);
    written += n;
  }
  // The descriptor is always closed, and the result is false if either the close or any write
  // failed.
  return close(fd) == 0 && ok;
}

std::string MakeBenchDir(const char* name) {
  // mkdtemp replaces the trailing XXXXXX in place and creates the directory.
  std::string pattern = std::string("/tmp/mirabel-") + name + "-bench-XXXXXX";
  if (mkdtemp(&pattern[0]) == nullptr) {
    perror("mkdtemp");
    return std::string();
  }
  return pattern;
}

bool RunProgram(const std::vector<std::string>& argv, std::string* output) {
  std::vector<std::string> args = argv;
  std::vector<char*> pointers;
  // The strings are copied so non-const char pointers can be taken for posix_spawnp. The copies
  // live until the spawn returns.
  for (std::string& arg : args) pointers.push_back(&arg[0]);
  pointers.push_back(nullptr);

  int pipe_fds[2] = {-1, -1};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (output != nullptr) {
    if (pipe(pipe_fds) != 0) {
      posix_spawn_file_actions_destroy(&actions);
      return false;
    }
    // In the child, standard output becomes the pipe's write end, and both original pipe
    // descriptors are closed there.
    posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], 1);
    posix_spawn_file_actions_addclose(&actions, pipe_fds[0]);
    posix_spawn_file_actions_addclose(&actions, pipe_fds[1]);
  }
  pid_t pid = 0;
  int rc = posix_spawnp(&pid, pointers[0], &actions, nullptr, pointers.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (output != nullptr) {
    // The parent must close its write end, or read would never return 0. Reading until end of file
    // before waitpid keeps the child from blocking on a full pipe.
    close(pipe_fds[1]);
    output->clear();
    char buffer[4096];
    ssize_t n;
    while ((n = read(pipe_fds[0], buffer, sizeof(buffer))) > 0) {
      output->append(buffer, static_cast<size_t>(n));
    }
    close(pipe_fds[0]);
  }
  // If the spawn failed, the loop above met end of file at once, and there is no child to wait
  // for.
  if (rc != 0) return false;
  int status = 0;
  if (waitpid(pid, &status, 0) != pid) return false;
  // True only for a normal exit with code 0; a child killed by a signal gives false.
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

namespace {

// Starts |argv| with |fd| as its descriptor |target|; the pid or -1.
pid_t SpawnWith(const std::vector<std::string>& argv, int fd, int target) {
  std::vector<std::string> args = argv;
  std::vector<char*> pointers;
  for (std::string& arg : args) pointers.push_back(&arg[0]);
  pointers.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fd, target);
  pid_t pid = 0;
  int rc = posix_spawnp(&pid, pointers[0], &actions, nullptr, pointers.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  return rc == 0 ? pid : -1;
}

// A pid of -1 from a failed SpawnWith returns false without calling waitpid.
bool WaitSuccess(pid_t pid) {
  int status = 0;
  return pid > 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status) &&
         WEXITSTATUS(status) == 0;
}

}  // namespace

bool RunConnectedPrograms(const std::vector<std::string>& writer, int writer_out,
                          const std::vector<std::string>& reader, int reader_in) {
  // Both programs run at the same time, so the writer never waits on a reader that has not
  // started.
  pid_t writing = SpawnWith(writer, writer_out, 1);
  pid_t reading = SpawnWith(reader, reader_in, 0);
  // The reader sees end of stream only when every descriptor of the sending socket is closed,
  // including this process's copy.
  close(writer_out);
  close(reader_in);
  // Both children are waited for even when the first fails, so neither is left unreaped.
  bool wrote = WaitSuccess(writing);
  bool read = WaitSuccess(reading);
  return wrote && read;
}

void RatioReporter::ReportRuns(const std::vector<Run>& runs) {
  ConsoleReporter::ReportRuns(runs);
  for (const Run& run : runs) {
    if (run.run_type == Run::RT_Iteration && !run.error_occurred && run.iterations > 0) {
      seconds_[run.run_name.function_name] =
          run.real_accumulated_time / static_cast<double>(run.iterations);
    }
  }
}

bool RatioReporter::PrintRatio(const char* label, const std::string& ours,
                               const std::string& theirs, double target) const {
  auto our_time = seconds_.find(ours);
  auto their_time = seconds_.find(theirs);
  // A missing time, from a filtered or failed benchmark, returns false and prints nothing.
  if (our_time == seconds_.end() || their_time == seconds_.end()) return false;
  // Ours over theirs. For example, 3.0 s against 2.0 s gives 1.50, which prints "met" for target
  // 2.
  double ratio = our_time->second / their_time->second;
  printf("%s: %s %.3f s, %s %.3f s, ratio %.2f", label, ours.c_str(), our_time->second,
         theirs.c_str(), their_time->second, ratio);
  if (target > 0) printf(" (target <= %.2f): %s", target, ratio <= target ? "met" : "MISSED");
  printf("\n");
  return true;
}

namespace {

// A new TCP socket (close-on-exec) in network namespace |ns|, or in this
// process's namespace when |ns| is empty; -1 on failure. A socket keeps the
// namespace it was made in, so only the making needs a thread that enters
// the namespace (setns moves the calling thread alone).
int NewTcpSocket(const std::string& ns) {
  if (ns.empty()) return socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  int fd = -1;
  // join happens before fd is read, since the thread writes it. If the namespace file cannot be
  // opened or setns fails, fd stays -1.
  std::thread maker([&ns, &fd] {
    // This is the directory where "ip netns" keeps its named namespace files.
    int ns_fd = open(("/var/run/netns/" + ns).c_str(), O_RDONLY | O_CLOEXEC);
    if (ns_fd < 0) return;
    if (setns(ns_fd, CLONE_NEWNET) == 0) fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    close(ns_fd);
  });
  maker.join();
  return fd;
}

// Both ends of a new TCP connection (close-on-exec, default buffers): a
// listener on |address| (any free port) in |receiving_ns|, connected to from
// a socket in |sending_ns|; false when it cannot be made.
bool ConnectTcp(const std::string& sending_ns, const std::string& receiving_ns,
                const char* address_text, int* sending, int* receiving) {
  *sending = -1;
  *receiving = -1;
  // sin_port stays 0 so bind chooses a free port. getsockname then writes that port back into
  // address, so connect targets it.
  sockaddr_in address = {};
  address.sin_family = AF_INET;
  if (inet_pton(AF_INET, address_text, &address.sin_addr) != 1) return false;
  int listener = NewTcpSocket(receiving_ns);
  if (listener < 0) return false;
  socklen_t length = sizeof(address);
  // A backlog of 1 suffices for the single connection made here.
  if (bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0 &&
      listen(listener, 1) == 0 &&
      getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
    *sending = NewTcpSocket(sending_ns);
    if (*sending >= 0 &&
        connect(*sending, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0) {
      *receiving = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    }
  }
  // The listener is closed on every path; this does not affect a connection that was already
  // accepted.
  close(listener);
  if (*receiving >= 0) return true;
  // On failure the sending socket is closed too, so both outputs end at -1.
  if (*sending >= 0) close(*sending);
  *sending = -1;
  return false;
}

// Linux reports ru_maxrss in kilobytes, so dividing by 1024 gives MiB. A failed getrusage gives 0.
double MaxRssMiB(int who) {
  rusage usage = {};
  if (getrusage(who, &usage) != 0) return 0;
  return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

}  // namespace

bool RunTarPipeOverLoopback(const std::string& source, const std::string& target) {
  int sending = -1;
  int receiving = -1;
  // Both sockets live in this process's own namespace.
  if (!ConnectTcp("", "", "127.0.0.1", &sending, &receiving)) return false;
  return RunConnectedPrograms({"tar", "-c", "-C", source, "."}, sending,
                              {"tar", "-x", "-C", target}, receiving);
}

bool RunTarPipeBetweenNamespaces(const std::string& source, const std::string& source_ns,
                                 const std::string& target, const std::string& target_ns,
                                 const std::string& target_address) {
  int sending = -1;
  int receiving = -1;
  if (!ConnectTcp(source_ns, target_ns, target_address.c_str(), &sending, &receiving)) {
    return false;
  }
  // The sockets already belong to their namespaces; "ip netns exec" runs each tar inside the
  // matching namespace too.
  return RunConnectedPrograms({"ip", "netns", "exec", source_ns, "tar", "-c", "-C", source, "."},
                              sending, {"ip", "netns", "exec", target_ns, "tar", "-x", "-C", target},
                              receiving);
}

double PeakMemoryMiB() { return MaxRssMiB(RUSAGE_SELF); }
// RUSAGE_CHILDREN reports the largest single waited-for descendant, not a sum.
double PeakChildMemoryMiB() { return MaxRssMiB(RUSAGE_CHILDREN); }

}  // namespace bench
