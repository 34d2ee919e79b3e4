// A named thread that runs the Run() of a derived class.
#ifndef QN_PLATFORM_OS_THREAD_H_
#define QN_PLATFORM_OS_THREAD_H_

#include <pthread.h>

#include <atomic>
#include <string>

namespace qn {

class OsThread {
 public:
  explicit OsThread(const char* name);
  // A thread that is still running when its object goes away is detached.
  virtual ~OsThread();

  OsThread(const OsThread&) = delete;
  OsThread& operator=(const OsThread&) = delete;

  // Starts a thread that runs Run(); 0, or -1 when it cannot be created.
  int Startup();
  // Waits without limit for a started thread to end; 0 (at once when the
  // thread was never started or is already joined), -1 when the wait fails
  // (a thread joining itself). It does not ask the thread to stop.
  int Join();

  bool IsStarted() const { return started_; }
  // The system id of the running thread; 0 before it has started.
  int ThreadId() const { return thread_id_.load(); }
  const std::string& Name() const { return name_; }
  // The result of Run, once the thread has been joined.
  int ExitCode() const { return exit_code_; }

  // The body of the thread; its result is the thread's exit code.
  virtual int Run() = 0;

 private:
  static void* ThreadMain(void* self);

  bool started_ = false;
  std::atomic<int> thread_id_{0};
  bool handle_valid_ = false;
  pthread_t handle_{};
  std::string name_;
  int exit_code_ = 0;
};

// Gives |name| to the thread |thread| so that debuggers and ps show it (the
// system keeps at most 15 bytes of it).
void SetThreadNameForDebugger(pthread_t thread, const char* name);

}  // namespace qn

#endif  // QN_PLATFORM_OS_THREAD_H_
