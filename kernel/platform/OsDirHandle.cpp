/*
 * The handle owns one descriptor; a move passes it on through Release and Reset, and the old
 * descriptor is closed unless it is the same one.
 */
#include "kernel/platform/OsDirHandle.h"

#include <unistd.h>

namespace qn {

OsDirHandle& OsDirHandle::operator=(OsDirHandle&& other) noexcept {
  if (this != &other) Reset(other.Release());
  return *this;
}

void OsDirHandle::Reset(int fd) {
  if (fd_ >= 0 && fd_ != fd) close(fd_);
  fd_ = fd;
}

int OsDirHandle::Release() {
  int fd = fd_;
  fd_ = -1;
  return fd;
}

}  // namespace qn
