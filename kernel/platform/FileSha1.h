// The SHA-1 digest of a file's content.
#ifndef QN_PLATFORM_FILE_SHA1_H_
#define QN_PLATFORM_FILE_SHA1_H_

#include <string>

#include "kernel/utils/ErrorCode.h"

namespace qn {

// Block size of the digest loop; the abort flag is tested after each block.
constexpr size_t kFileSha1BlockSize = 32768;

// out = SHA-1 of the file's bytes as 40 lowercase hexadecimal digits.
// ERR_SUCCESS, or ERR_OS_IO when the file cannot be opened or read, or when the
// kernel abort flag is seen between blocks.
err_t FileSha1(const std::string& path, std::string* out);

}  // namespace qn

#endif  // QN_PLATFORM_FILE_SHA1_H_
