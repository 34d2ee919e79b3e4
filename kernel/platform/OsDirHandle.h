// An open directory, closed when the handle goes. The anchor for calls
// relative to a directory (open a file in it, remove or rename an entry of
// it) that must not resolve the directory's path again.
#ifndef QN_PLATFORM_OS_DIR_HANDLE_H_
#define QN_PLATFORM_OS_DIR_HANDLE_H_

namespace qn {

class OsDirHandle {
 public:
  OsDirHandle() = default;
  // Takes |fd| over.
  explicit OsDirHandle(int fd) : fd_(fd) {}
  ~OsDirHandle() { Reset(); }
  OsDirHandle(const OsDirHandle&) = delete;
  OsDirHandle& operator=(const OsDirHandle&) = delete;
  OsDirHandle(OsDirHandle&& other) noexcept : fd_(other.Release()) {}
  OsDirHandle& operator=(OsDirHandle&& other) noexcept;

  bool IsOpen() const { return fd_ >= 0; }
  int fd() const { return fd_; }
  // Closes the directory held and takes |fd| over (-1: holds none).
  void Reset(int fd = -1);
  // Hands the descriptor to the caller, who closes it.
  int Release();

 private:
  int fd_ = -1;
};

}  // namespace qn

#endif  // QN_PLATFORM_OS_DIR_HANDLE_H_
