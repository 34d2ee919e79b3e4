#include "kernel/platform/OsPlatform.h"

namespace qn {

int OsGetPlatform() { return kThisPlatform; }

}  // namespace qn
