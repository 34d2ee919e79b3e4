// Bytes for the tests of digests taken while data streams in (the tar
// parser's and the hashing pipeline's): data that differs with a seed, and
// the hex digest to hold the result against.
#ifndef QN_TESTS_LIBEVENT_SHA1_TEST_DATA_H_
#define QN_TESTS_LIBEVENT_SHA1_TEST_DATA_H_

#include <stddef.h>

#include <string>

#include "kernel/utils/StringUtils.h"

namespace qn {
namespace test {

constexpr char kSha1OfNothing[] = "da39a3ee5e6b4b0d3255bfef95601890afd80709";

// Data of |size| bytes that differ with |seed|.
inline std::string Pattern(size_t size, unsigned seed) {
  std::string data(size, '\0');
  unsigned state = seed * 2654435761u + 1;
  for (size_t i = 0; i < size; ++i) {
    state = state * 1103515245u + 12345u;
    data[i] = static_cast<char>(state >> 23);
  }
  return data;
}

inline std::string Sha1Of(const std::string& data) {
  std::string hex;
  Sha1Hex(data, &hex);
  return hex;
}

}  // namespace test
}  // namespace qn

#endif  // QN_TESTS_LIBEVENT_SHA1_TEST_DATA_H_
