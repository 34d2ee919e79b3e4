#include "updater/UpdateCommandLine.h"

#include <string>
#include <vector>

#include "gtest/gtest.h"

namespace mirabel {
namespace {

TEST(UpdateCommandLineTest, SplitsAtTheLastBlankOfTheJoinedArguments) {
  struct Case {
    std::vector<std::string> args;
    std::string new_file;
    std::string version;
  };
  const Case cases[] = {
      // The desktop program's argument vector; blanks in the path pass whole.
      {{"/home/u/.cache/mirabel/up/mirabel", "2.0.9.0"}, "/home/u/.cache/mirabel/up/mirabel",
       "2.0.9.0"},
      {{"/home/my files/up/mirabel", "2.0.9.0"}, "/home/my files/up/mirabel", "2.0.9.0"},
      {{"/home/my files/up/mirabel", ""}, "/home/my files/up/mirabel", ""},
      // One text: path, one blank, version.
      {{"/tmp/up/mirabel 2.0.9.0"}, "/tmp/up/mirabel", "2.0.9.0"},
      {{"/tmp/my up/mirabel 2.0.9.0"}, "/tmp/my up/mirabel", "2.0.9.0"},
      // A path with a blank that a shell split.
      {{"/tmp/my", "up/mirabel", "2.0.9.0"}, "/tmp/my up/mirabel", "2.0.9.0"},
      // No blank at all: the whole text is the version, no new file.
      {{"2.0.9.0"}, "", "2.0.9.0"},
      {{}, "", ""},
  };
  for (const Case& c : cases) {
    UpdateArguments got = SplitUpdateCommandLine(c.args);
    std::string shown = c.args.empty() ? "(none)" : c.args[0];
    EXPECT_EQ(c.new_file, got.new_file) << shown;
    EXPECT_EQ(c.version, got.version) << shown;
  }
}

}  // namespace
}  // namespace mirabel
