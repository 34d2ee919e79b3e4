/*
 * Startup creates a pthread on ThreadMain, which records the kernel id, names the thread and
 * stores Run's result in exit_code_. Join clears the started and handle flags so Startup can run
 * again; the destructor detaches an unjoined handle.
 */
#include "kernel/platform/OsThread.h"

#include <string.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace qn {

OsThread::OsThread(const char* name) : name_(name != nullptr ? name : "") {}

OsThread::~OsThread() {
  if (handle_valid_) {
    pthread_detach(handle_);
    handle_valid_ = false;
  }
}

void* OsThread::ThreadMain(void* self) {
  OsThread* thread = static_cast<OsThread*>(self);
  // SYS_gettid gives the kernel's thread id, the one ps shows, rather than the pthread handle.
  thread->thread_id_.store(static_cast<int>(syscall(SYS_gettid)));
  // Named from inside, so that the name is in place before Run starts.
  SetThreadNameForDebugger(pthread_self(),
                           thread->name_.empty() ? "qn-thread" : thread->name_.c_str());
  thread->exit_code_ = thread->Run();
  return nullptr;
}

int OsThread::Startup() {
  if (started_) return -1;
  // Marked started before the thread runs, so that Run sees the flag set.
  started_ = true;
  pthread_t handle;
  if (pthread_create(&handle, nullptr, &OsThread::ThreadMain, this) != 0) {
    started_ = false;
    return -1;
  }
  handle_ = handle;
  handle_valid_ = true;
  return 0;
}

int OsThread::Join() {
  if (!started_ || !handle_valid_) return 0;
  // A thread joining itself would deadlock, so this case fails at once.
  if (pthread_equal(handle_, pthread_self())) return -1;
  if (pthread_join(handle_, nullptr) != 0) return -1;
  handle_valid_ = false;
  started_ = false;
  return 0;
}

void SetThreadNameForDebugger(pthread_t thread, const char* name) {
  if (name == nullptr || name[0] == '\0') return;
  char short_name[16];
  // At most 15 bytes are copied so the name fits the 16-byte limit of pthread_setname_np.
  strncpy(short_name, name, sizeof(short_name) - 1);
  short_name[sizeof(short_name) - 1] = '\0';
  pthread_setname_np(thread, short_name);
}

}  // namespace qn
