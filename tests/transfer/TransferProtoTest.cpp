#include <gtest/gtest.h>

#include <string>

#include "transfer.pb.h"

namespace qn {
namespace {

TEST(TarGetFileListTest, WireFormAndRoundTrip) {
  TarGetFileList list;
  std::string bytes;
  ASSERT_TRUE(list.SerializeToString(&bytes));
  EXPECT_EQ(bytes, "");  // an empty list is a valid body
  TarGetFileList parsed;
  EXPECT_TRUE(parsed.ParseFromString(bytes));
  EXPECT_EQ(parsed.relative_paths_size(), 0);

  list.add_relative_paths("/a");
  list.add_relative_paths("/dir/b.txt");
  ASSERT_TRUE(list.SerializeToString(&bytes));
  // Field 1, length-delimited, once per path in order.
  EXPECT_EQ(bytes, std::string("\x0a\x02/a\x0a\x0a/dir/b.txt"));
  ASSERT_TRUE(parsed.ParseFromString(bytes));
  ASSERT_EQ(parsed.relative_paths_size(), 2);
  EXPECT_EQ(parsed.relative_paths(0), "/a");
  EXPECT_EQ(parsed.relative_paths(1), "/dir/b.txt");

  EXPECT_FALSE(parsed.ParseFromString(std::string("\x0a\x05/a", 4)));  // cut short
}

}  // namespace
}  // namespace qn
