/*
 * Computes a file's SHA-1 as hex by reading it in fixed-size blocks through OpenSSL's EVP
 * interface. A failure to open, read or digest, or an abort, gives ERR_OS_IO, and *out is written
 * only on success.
 */
#include "kernel/platform/FileSha1.h"

#include <fcntl.h>
#include <openssl/evp.h>

#include <memory>

#include "kernel/platform/OsFile.h"
#include "kernel/utils/Abort.h"
#include "kernel/utils/StringUtils.h"

namespace qn {

namespace {

// Frees the digest context on every early return.
struct MdCtxFree {
  void operator()(EVP_MD_CTX* ctx) const { EVP_MD_CTX_free(ctx); }
};

}  // namespace

err_t FileSha1(const std::string& path, std::string* out) {
  OsFile file;
  if (file.Open(path, "rb") != 0) return ERR_OS_IO;
  // This is only a hint to read ahead; its result is ignored.
  posix_fadvise(file.fd(), 0, 0, POSIX_FADV_SEQUENTIAL);

  std::unique_ptr<EVP_MD_CTX, MdCtxFree> ctx(EVP_MD_CTX_new());
  if (!ctx || EVP_DigestInit_ex(ctx.get(), EVP_sha1(), nullptr) != 1) return ERR_OS_IO;

  std::unique_ptr<unsigned char[]> block(new unsigned char[kFileSha1BlockSize]);
  for (;;) {
    size_t n = file.Read(block.get(), kFileSha1BlockSize);
    if (n == kFileSha1BlockSize) {
      // The abort check falls between full blocks, so hashing a large file stops within one block
      // after an abort.
      if (IsAborted()) return ERR_OS_IO;
      if (EVP_DigestUpdate(ctx.get(), block.get(), n) != 1) return ERR_OS_IO;
      continue;
    }
    // A short block is the end only when the end-of-file flag says so;
    // otherwise the read failed.
    if (!file.eof()) return ERR_OS_IO;
    // The last block may be short or empty, for example when the size is an exact multiple of the
    // block size.
    if (EVP_DigestUpdate(ctx.get(), block.get(), n) != 1) return ERR_OS_IO;
    break;
  }
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (EVP_DigestFinal_ex(ctx.get(), digest, &length) != 1) return ERR_OS_IO;
  HexEncode('x', std::string(reinterpret_cast<char*>(digest), length), out);
  return ERR_SUCCESS;
}

}  // namespace qn
