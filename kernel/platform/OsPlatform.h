// Which platform this build runs on.
#ifndef QN_PLATFORM_OS_PLATFORM_H_
#define QN_PLATFORM_OS_PLATFORM_H_

namespace qn {

// Platform codes as the device tables store them.
enum OsPlatformCode {
  kPlatformMac = 1,
  kPlatformLinux = 2,
  kPlatformWindows = 3,
  kPlatformAndroid = 4,
  kPlatformIos = 5,
};

// The code of this build's platform (Linux).
constexpr int kThisPlatform = kPlatformLinux;

int OsGetPlatform();

}  // namespace qn

#endif  // QN_PLATFORM_OS_PLATFORM_H_
