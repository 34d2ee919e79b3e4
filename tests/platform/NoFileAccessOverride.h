// While in scope, the calling thread (and every thread it starts meanwhile)
// obeys file permissions even as root: CAP_DAC_OVERRIDE and
// CAP_DAC_READ_SEARCH leave its effective set, and come back at the end of
// the scope (they stay in the permitted set). Without those capabilities in
// the first place (not root) nothing changes, and permissions hold anyway.
// Used to make a folder of mode 000 really unreadable in a test.
#ifndef QN_TESTS_PLATFORM_NO_FILE_ACCESS_OVERRIDE_H_
#define QN_TESTS_PLATFORM_NO_FILE_ACCESS_OVERRIDE_H_

#include <dirent.h>
#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <string>

namespace qn {
namespace test {

class NoFileAccessOverride {
 public:
  NoFileAccessOverride() {
    header_.version = _LINUX_CAPABILITY_VERSION_3;
    header_.pid = 0;
    if (syscall(SYS_capget, &header_, saved_) != 0) return;
    struct __user_cap_data_struct reduced[2] = {saved_[0], saved_[1]};
    reduced[0].effective &= ~(CAP_TO_MASK(CAP_DAC_OVERRIDE) | CAP_TO_MASK(CAP_DAC_READ_SEARCH));
    dropped_ = syscall(SYS_capset, &header_, reduced) == 0;
  }
  ~NoFileAccessOverride() {
    if (dropped_) (void)syscall(SYS_capset, &header_, saved_);  // back as it was
  }
  NoFileAccessOverride(const NoFileAccessOverride&) = delete;
  NoFileAccessOverride& operator=(const NoFileAccessOverride&) = delete;

 private:
  struct __user_cap_header_struct header_ = {};
  struct __user_cap_data_struct saved_[2] = {};
  bool dropped_ = false;
};

// Whether this thread can list |dir| now.
inline bool CanList(const std::string& dir) {
  DIR* listing = opendir(dir.c_str());
  if (listing == nullptr) return false;
  closedir(listing);
  return true;
}

}  // namespace test
}  // namespace qn

#endif  // QN_TESTS_PLATFORM_NO_FILE_ACCESS_OVERRIDE_H_
