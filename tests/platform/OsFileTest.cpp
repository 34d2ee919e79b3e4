/*
 * These tests check OsFile against real files in a temporary directory: opening only in the binary
 * modes "rb" and "wb", truncation on write, refusal of links, directories and FIFOs, and how Read,
 * ReadAll and eof() report the end of a file. Each test builds its files with WriteText and checks
 * the bytes on disk with ReadText, so the OsFile handle is always closed before the file is read
 * back.
 */
#include "kernel/platform/OsFile.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "platform/TempDir.h"

namespace qn {
namespace {

using test::ReadText;
using test::TempDir;
using test::WriteText;

TEST(OsFileTest, WriteModeCreatesAndTruncates) {
  TempDir dir;
  std::string path = dir / "f";
  {
    // The inner scope destroys the handle before ReadText looks at the file.
    OsFile file;
    ASSERT_EQ(0, file.Open(path, "wb"));
    EXPECT_EQ(100u, file.Write(std::string(100, 'x')));
  }
  EXPECT_EQ(std::string(100, 'x'), ReadText(path));
  {
    OsFile file;
    // Reopening with "wb" truncates: after the 3-byte write the file holds "abc", not "abc"
    // followed by 97 'x' left over from the first write.
    ASSERT_EQ(0, file.Open(path, "wb"));
    EXPECT_EQ(3u, file.Write("abc", 3));
  }
  EXPECT_EQ("abc", ReadText(path));
}

TEST(OsFileTest, OpenRefusals) {
  TempDir dir;
  OsFile file;
  EXPECT_EQ(-1, file.Open(dir / "missing", "rb"));
  EXPECT_FALSE(file.IsOpen());
  WriteText(dir / "f", "data");
  // Only the two binary modes are accepted: "r" without 'b' and the append mode "ab" are refused,
  // even on an existing regular file.
  EXPECT_EQ(-1, file.Open(dir / "f", "r"));
  EXPECT_EQ(-1, file.Open(dir / "f", "ab"));
  EXPECT_EQ(-1, file.Open(dir.path(), "rb"));
  EXPECT_EQ(-1, file.Open(dir.path(), "wb"));
  // A FIFO is not a regular file, so both the read and the write open must fail.
  ASSERT_EQ(0, mkfifo((dir / "fifo").c_str(), 0600));
  EXPECT_EQ(-1, file.Open(dir / "fifo", "rb"));  // must not block either
  EXPECT_EQ(-1, file.Open(dir / "fifo", "wb"));
  // A failed open leaves a handle that reads and writes nothing.
  std::string buffer(10, '\0');
  EXPECT_EQ(0u, file.Read(&buffer));
  EXPECT_EQ(0u, file.Write("x", 1));
  // Unlike Read and Write, which report zero bytes, ReadAll reports a failed handle with -1.
  EXPECT_EQ(-1, file.ReadAll(&buffer));
}

TEST(OsFileTest, NeverWritesThroughALink) {
  TempDir tree;
  TempDir outside;
  WriteText(outside / "secret", "keep me");
  ASSERT_EQ(0, symlink((outside / "secret").c_str(), (tree / "link").c_str()));
  OsFile file;
  EXPECT_EQ(-1, file.Open(tree / "link", "wb"));
  EXPECT_EQ(-1, file.Open(tree / "link", "rb"));
  EXPECT_EQ("keep me", ReadText(outside / "secret"));
  EXPECT_TRUE(test::IsLink(tree / "link"));
}

TEST(OsFileTest, ReadSetsEndOfFileOnlyOnAShortRead) {
  TempDir dir;
  WriteText(dir / "f", "0123456789");
  OsFile file;
  ASSERT_EQ(0, file.Open(dir / "f", "rb"));
  EXPECT_FALSE(file.eof());
  std::string buffer(4, '\0');
  EXPECT_EQ(4u, file.Read(&buffer));
  EXPECT_EQ("0123", buffer);
  EXPECT_FALSE(file.eof());
  // Shrinking the buffer asks for exactly the 6 bytes that remain, so the read is full and eof()
  // stays false.
  buffer.resize(6);
  EXPECT_EQ(6u, file.Read(&buffer));
  EXPECT_FALSE(file.eof());  // exactly the rest: the end is not known yet
  buffer.resize(6);
  EXPECT_EQ(0u, file.Read(&buffer));
  // Read resizes the buffer to the bytes it got, here 0, and only this short read sets eof().
  EXPECT_TRUE(buffer.empty());
  EXPECT_TRUE(file.eof());
}

TEST(OsFileTest, ReadAll) {
  TempDir dir;
  std::string content(100000, '\0');
  // i * 7 cast to char runs through every byte value, zero included, so ReadAll must return the
  // content byte for byte rather than as text.
  for (size_t i = 0; i < content.size(); ++i) content[i] = static_cast<char>(i * 7);
  WriteText(dir / "f", content);
  WriteText(dir / "empty", "");
  OsFile file;
  ASSERT_EQ(0, file.Open(dir / "f", "rb"));
  std::string data;
  EXPECT_EQ(100000, file.ReadAll(&data));
  EXPECT_EQ(content, data);
  EXPECT_TRUE(file.eof());
  // The same OsFile is reopened on another path; ReadAll on an empty file returns 0 and clears the
  // 100000 bytes that data still held.
  ASSERT_EQ(0, file.Open(dir / "empty", "rb"));
  EXPECT_EQ(0, file.ReadAll(&data));
  EXPECT_TRUE(data.empty());
}

}  // namespace
}  // namespace qn
