// The base of every observer of a table, and the runnable that carries a
// change to an observer's own executor.
#ifndef QN_DATABASE_CONTENT_OBSERVER_H_
#define QN_DATABASE_CONTENT_OBSERVER_H_

#include "kernel/platform/IRunnable.h"

namespace qn {

// An executor that runs change notifications on a thread of its own.
class IContentChangeHandler {
 public:
  virtual ~IContentChangeHandler();
  // Runs |runnable| later and deletes it afterwards.
  virtual void Post(IRunnable* runnable) = 0;
};

class ContentObserver {
 public:
  virtual ~ContentObserver();
  virtual void* GetChangeContext() = 0;
  virtual void OnHandleChange(void* context) = 0;
  // Null (the default): OnHandleChange runs at once on the notifying thread.
  virtual IContentChangeHandler* GetHandler();

  // Runs OnHandleChange(GetChangeContext()) now, or hands it to the
  // observer's handler when it has one. |self_change| is not passed on.
  void DispatchChange(bool self_change);
};

// Calls an observer's OnHandleChange with a context.
class COnChangeRunable : public IRunnable {
 public:
  COnChangeRunable(ContentObserver* observer, void* context);
  ~COnChangeRunable() override;
  // 0, or 2 when it holds no observer.
  int Run() override;

 private:
  ContentObserver* observer_;
  void* context_;
};

}  // namespace qn

#endif  // QN_DATABASE_CONTENT_OBSERVER_H_
