// A unit of work that a thread of its own runs once.
#ifndef QN_PLATFORM_I_RUNNABLE_H_
#define QN_PLATFORM_I_RUNNABLE_H_

namespace qn {

class IRunnable {
 public:
  virtual ~IRunnable() = default;
  // The work; its result becomes the exit code of the thread that runs it.
  virtual int Run() = 0;
};

}  // namespace qn

#endif  // QN_PLATFORM_I_RUNNABLE_H_
