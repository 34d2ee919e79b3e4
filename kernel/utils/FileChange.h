// Small decisions of the sync engine that depend on the platform: whether a
// modification time or an attribute counts as changed, and the name under
// which a conflicting copy of a file is kept.
#ifndef QN_UTILS_FILE_CHANGE_H_
#define QN_UTILS_FILE_CHANGE_H_

#include <stdint.h>

#include <string>

#include "kernel/platform/OsPlatform.h"
#include "kernel/utils/ErrorCode.h"

namespace qn {

// False on Android and iOS (their times are not kept exactly); else a != b.
bool IsMtimeChanged(int64_t a, int64_t b, int platform = kThisPlatform);
// False on Android; else a != b.
bool IsAttrChanged(int32_t a, int32_t b, int platform = kThisPlatform);

// How many names MakeConflictFileName tries before it gives up.
constexpr int kMaxConflictNameTries = 10000;

// The tree-relative name for a conflicting copy of |path| (tree-relative,
// beginning with "/") under |root| (no trailing "/"): the first of
//   /a/b.conflict.txt, /a/b.conflict.1.txt, /a/b.conflict.2.txt, ...
//   /a/README.conflict, /a/README.conflict.1, ...            (no extension)
// at which nothing exists. ERR_FILE_EXIST when kMaxConflictNameTries names
// are all taken, ERR_CANCELED when the kernel is aborting; |out| is then
// left unchanged.
err_t MakeConflictFileName(std::string* out, const std::string& root,
                           const std::string& path);

}  // namespace qn

#endif  // QN_UTILS_FILE_CHANGE_H_
