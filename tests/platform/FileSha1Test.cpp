/*
 * Checks FileSha1 in four ways: against expected hex digests, against Sha1Hex of the same bytes at
 * sizes around multiples of 32768, on paths it cannot read, and while the abort flag set by
 * AbortAll is up. Each test writes into its own TempDir.
 */
#include "kernel/platform/FileSha1.h"

#include <gtest/gtest.h>

#include <string>

#include "kernel/utils/Abort.h"
#include "kernel/utils/StringUtils.h"
#include "platform/TempDir.h"

namespace qn {
namespace {

using test::TempDir;
using test::WriteText;

// Since i>>9 changes every 512 bytes, the bytes do not repeat every 256 the way i*131 alone would;
// e.g. byte 512 is 0x01 where byte 0 is 0x00.
std::string Pattern(size_t size) {
  std::string data(size, '\0');
  for (size_t i = 0; i < size; ++i) data[i] = static_cast<char>((i * 131) ^ (i >> 9));
  return data;
}

TEST(FileSha1Test, KnownDigests) {
  TempDir dir;
  struct Case {
    const char* content;
    const char* digest;
  } cases[] = {
      {"", "da39a3ee5e6b4b0d3255bfef95601890afd80709"},
      {"abc", "a9993e364706816aba3e25717850c26c9cd0d89d"},
      {"The quick brown fox jumps over the lazy dog",
       "2fd4e1c67a2d28fced849ee1bb76e7391b93eb12"},
  };
  for (const Case& c : cases) {
    WriteText(dir / "f", c.content);
    std::string out;
    EXPECT_EQ(ERR_SUCCESS, FileSha1(dir / "f", &out));
    EXPECT_EQ(c.digest, out) << "'" << c.content << "'";
  }
}

TEST(FileSha1Test, MatchesDigestOfContentAcrossBlockEdges) {
  TempDir dir;
  // Sizes one below, at and one above 32768, then 65536 and 100000, compared with the in-memory
  // digest of the same pattern.
  for (size_t size : {size_t{1}, size_t{32767}, size_t{32768}, size_t{32769}, size_t{65536},
                      size_t{100000}}) {
    std::string content = Pattern(size);
    WriteText(dir / "f", content);
    std::string expected;
    Sha1Hex(content, &expected);
    std::string out;
    EXPECT_EQ(ERR_SUCCESS, FileSha1(dir / "f", &out)) << size;
    EXPECT_EQ(expected, out) << size;
  }
}

TEST(FileSha1Test, FailsWithIoErrorOnWhatCannotBeRead) {
  TempDir dir;
  std::string out = "unchanged";
  EXPECT_EQ(ERR_OS_IO, FileSha1(dir / "missing", &out));
  // A missing file and a directory both fail with ERR_OS_IO, and neither call writes to out.
  EXPECT_EQ(ERR_OS_IO, FileSha1(dir.path(), &out));
  EXPECT_EQ("unchanged", out);
}

TEST(FileSha1Test, AbortStopsALargeFile) {
  TempDir dir;
  WriteText(dir / "big", Pattern(100000));
  WriteText(dir / "small", "abc");
  AbortAll();
  std::string out;
  // With the flag set, a 100000-byte file stops with ERR_OS_IO.
  EXPECT_EQ(ERR_OS_IO, FileSha1(dir / "big", &out));
  // The flag is tested between full blocks only: a file below one block ends first.
  EXPECT_EQ(ERR_SUCCESS, FileSha1(dir / "small", &out));
  // The flag stays set until cleared here; after that the same large file hashes normally.
  ClearAbortFlag();
  EXPECT_EQ(ERR_SUCCESS, FileSha1(dir / "big", &out));
}

}  // namespace
}  // namespace qn
