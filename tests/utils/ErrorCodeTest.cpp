/*
 * Checks ErrorText: fixed texts for some codes, a distinct text for each assigned code from 0 to
 * 79 except 71 to 77, and the shared text "Unknown error" for codes outside that set.
 */
#include "kernel/utils/ErrorCode.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace qn {
namespace {

TEST(ErrorTextTest, FixedTexts) {
  struct Case {
    int code;
    const char* text;
  } cases[] = {
      {0, "Success"},
      {1, "Kernel have not startup"},
      {17, "Zmq error"},
      {18, "Receive message timeout"},
      {31, "Address already in use"},
      {54, "The limit on the total number of startup discover  has been reached"},
      {70, "File Exists"},
      {78, "Tree root moved."},
      {79, "Calc sha1 fail, file may have been exclusively opened by another process."},
  };
  for (const Case& c : cases) EXPECT_STREQ(c.text, ErrorText(c.code)) << c.code;
}

TEST(ErrorTextTest, EveryAssignedCodeHasItsOwnText) {
  std::set<std::string> seen;
  for (int code = 0; code <= 79; ++code) {
    // Codes 71 to 77 have no text of their own.
    if (code >= 71 && code <= 77) continue;
    std::string text = ErrorText(code);
    EXPECT_NE("Unknown error", text) << code;
    // insert returns false for a text already seen, so two codes sharing a text fail here.
    EXPECT_TRUE(seen.insert(text).second) << code << " repeats " << text;
  }
}

TEST(ErrorTextTest, UnassignedCodesHaveAText) {
  for (int code : {-1, 71, 77, 80, 1000}) {
    // An unassigned code still gives a text, not a null pointer.
    ASSERT_NE(nullptr, ErrorText(code));
    EXPECT_STREQ("Unknown error", ErrorText(code)) << code;
  }
}

}  // namespace
}  // namespace qn
