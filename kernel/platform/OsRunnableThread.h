// A named thread that runs one IRunnable.
#ifndef QN_PLATFORM_OS_RUNNABLE_THREAD_H_
#define QN_PLATFORM_OS_RUNNABLE_THREAD_H_

#include "kernel/platform/IRunnable.h"
#include "kernel/platform/OsThread.h"

namespace qn {

class OsRunnableThread : public OsThread {
 public:
  // With |delete_runnable| the thread deletes |runnable| once its Run has
  // returned. A null runnable makes a thread that ends at once with 0.
  OsRunnableThread(const char* name, IRunnable* runnable, bool delete_runnable);
  ~OsRunnableThread() override;

  int Run() override;

 private:
  IRunnable* runnable_;
  bool delete_runnable_;
};

}  // namespace qn

#endif  // QN_PLATFORM_OS_RUNNABLE_THREAD_H_
