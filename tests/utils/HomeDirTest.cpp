/*
 * Checks how DefaultHomeDir picks its base directory: an absolute XDG_DATA_HOME is used, an empty
 * or relative one falls back to HOME plus .local/share, and with neither variable set the result
 * is empty. Both variables are saved first and put back at the end.
 */
#include "kernel/utils/HomeDir.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>

namespace qn {
namespace {

TEST(DefaultHomeDirTest, XdgDataHomeThenHome) {
  std::string saved_xdg = getenv("XDG_DATA_HOME") ? getenv("XDG_DATA_HOME") : "";
  std::string saved_home = getenv("HOME") ? getenv("HOME") : "";
  setenv("XDG_DATA_HOME", "/x/data", 1);
  setenv("HOME", "/home/u", 1);
  EXPECT_EQ("/x/data/mirabel", DefaultHomeDir("mirabel"));
  setenv("XDG_DATA_HOME", "", 1);
  EXPECT_EQ("/home/u/.local/share/mirabel", DefaultHomeDir("mirabel"));
  setenv("XDG_DATA_HOME", "relative", 1);
  EXPECT_EQ("/home/u/.local/share/other", DefaultHomeDir("other"));
  unsetenv("XDG_DATA_HOME");
  unsetenv("HOME");
  EXPECT_EQ("", DefaultHomeDir("mirabel"));
  if (!saved_xdg.empty()) setenv("XDG_DATA_HOME", saved_xdg.c_str(), 1);
  if (!saved_home.empty()) setenv("HOME", saved_home.c_str(), 1);
}

}  // namespace
}  // namespace qn
