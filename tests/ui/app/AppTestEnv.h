// A private home for a test of the desktop program: HOME and the XDG
// folders point into a temporary directory, so the real user's files are
// never touched.
#ifndef QN_TESTS_UI_APP_TEST_ENV_H_
#define QN_TESTS_UI_APP_TEST_ENV_H_

#include <stdlib.h>
#include <sys/stat.h>

#include <string>

#include "tests/platform/TempDir.h"

namespace qn {
namespace test {

class AppTestEnv {
 public:
  AppTestEnv() {
    setenv("HOME", (dir_ / "home").c_str(), 1);
    setenv("XDG_DATA_HOME", (dir_ / "data").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (dir_ / "config").c_str(), 1);
    setenv("XDG_CACHE_HOME", (dir_ / "cache").c_str(), 1);
    mkdir((dir_ / "home").c_str(), 0700);
    mkdir((dir_ / "runtime").c_str(), 0700);
    setenv("XDG_RUNTIME_DIR", (dir_ / "runtime").c_str(), 1);
  }
  const TempDir& dir() const { return dir_; }
  std::string operator/(const std::string& name) const { return dir_ / name; }

 private:
  TempDir dir_;
};

}  // namespace test
}  // namespace qn

#endif  // QN_TESTS_UI_APP_TEST_ENV_H_
