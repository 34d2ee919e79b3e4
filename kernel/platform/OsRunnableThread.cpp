/*
 * Adapts an IRunnable to OsThread: Run forwards to it and, when asked to, deletes it afterwards
 * and nulls the pointer, so a second Run returns 0.
 */
#include "kernel/platform/OsRunnableThread.h"

namespace qn {

OsRunnableThread::OsRunnableThread(const char* name, IRunnable* runnable, bool delete_runnable)
    : OsThread(name), runnable_(runnable), delete_runnable_(delete_runnable) {}

OsRunnableThread::~OsRunnableThread() = default;

int OsRunnableThread::Run() {
  if (runnable_ == nullptr) return 0;
  int result = runnable_->Run();
  if (delete_runnable_) {
    delete runnable_;
    runnable_ = nullptr;
  }
  return result;
}

}  // namespace qn
