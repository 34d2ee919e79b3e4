// Work that can be told to give up.
#ifndef QN_PLATFORM_I_ABORTABLE_H_
#define QN_PLATFORM_I_ABORTABLE_H_

namespace qn {

class IAbortable {
 public:
  virtual ~IAbortable() = default;
  // Asks the object to give up; answers true when the request was taken.
  virtual bool Abort() = 0;
  // Whether the object has been told to give up.
  virtual bool IsAborted() = 0;
};

}  // namespace qn

#endif  // QN_PLATFORM_I_ABORTABLE_H_
