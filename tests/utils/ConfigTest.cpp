/*
 * Tests the process-wide Config settings: their defaults, setters read back, the token and account
 * key derived from account name, password and token suffix, folders joined below the home folder,
 * and CreateDirectories making those folders owner-only. Because every value is global and
 * outlives a test, the fixture resets the account fields, and some tests restore the ports,
 * interval and paths they change.
 */
#include "kernel/utils/Config.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "kernel/utils/Cipher.h"
#include "kernel/utils/StringUtils.h"
#include "platform/TempDir.h"

namespace qn {
namespace {

std::string Hex(const std::string& bytes) {
  std::string out;
  HexEncode('x', bytes, &out);
  return out;
}

// Restores the account settings that a test changes.
class ConfigTest : public ::testing::Test {
 protected:
  void TearDown() override {
    // Clearing the account fields keeps one test's derived token and key from carrying into the
    // next.
    Config::set_token_suffix(kDefaultTokenSuffix);
    Config::set_account_passwd("");
    Config::set_account_name("");
  }
};

TEST_F(ConfigTest, Defaults) {
  // These hold only while no earlier test left a changed value, which is why Setters restores its
  // ports and interval.
  EXPECT_EQ(8848, Config::discover_port());
  EXPECT_EQ(9527, Config::route_port());
  EXPECT_EQ(9526, Config::data_port());
  EXPECT_EQ(1, Config::refresh_worker_num());
  EXPECT_EQ(4, Config::sync_worker_num());
  EXPECT_EQ(2, Config::outer_worker_num());
  EXPECT_EQ(2, Config::inner_worker_num());
  EXPECT_EQ(3600, Config::sync_interval());
  EXPECT_EQ(25, Config::version());
  EXPECT_EQ(209715200, Config::download_cache_volume());
  EXPECT_STREQ("2.0.8", kKernelRelease);
  EXPECT_EQ(std::string(kDefaultTokenSuffix), Config::token_suffix());
  EXPECT_EQ(6u, Config::token_suffix().size());
  // No account name is set, so there is no key.
  EXPECT_EQ("", Config::account_key());
}

// Expected tokens: `printf %s NAME PASSWD SUFFIX | sha1sum`.
TEST_F(ConfigTest, TokenDerivation) {
  struct Case {
    const char* name;
    const char* passwd;
    const char* suffix;
    const char* token;
  } cases[] = {
      {"", "", kDefaultTokenSuffix, "9b3517b5a57a4f3cf184b37d952b64c53d344e3a"},
      {"alice", "Secret", kDefaultTokenSuffix, "79f1f208df7d21edde8554237e9ca2868d556ab5"},
      {"Abc12345xyz", "", kDefaultTokenSuffix, "e161b2d4d1a55950e4ca5944ce67e9a0e64a60dd"},
      {"alice", "", "XXXXXX", "c10a0455ecbb47297f11a71d6bc3ad2a992df690"},
  };
  for (const Case& c : cases) {
    // Each case sets all three inputs, so nothing is left over from the case before.
    Config::set_token_suffix(c.suffix);
    Config::set_account_name(c.name);
    Config::set_account_passwd(c.passwd);
    EXPECT_EQ(c.token, Config::token()) << c.name << "/" << c.passwd << "/" << c.suffix;
  }
}

TEST_F(ConfigTest, NameChangesKeyAndTokenPasswordOnlyToken) {
  Config::set_account_name("alice");
  std::string key = Config::account_key();
  std::string token = Config::token();
  // The key for "alice" matches the one DeriveCipherKey gives the same name in CipherTest.
  EXPECT_EQ("4f5cca657bd61d1c1127e5c4ea3b0ee4", Hex(key));

  Config::set_account_passwd("Secret");
  EXPECT_EQ(key, Config::account_key());
  // The password changes the token but not the key, which comes from the name only.
  EXPECT_NE(token, Config::token());
  EXPECT_EQ("Secret", Config::account_passwd());

  Config::set_account_name("Abc12345xyz");
  EXPECT_EQ("828730aad045cf5a8c4570df1af51e1d", Hex(Config::account_key()));
  EXPECT_EQ("Abc12345xyz", Config::account_name());

  // Without an account name there is no key at all.
  Config::set_account_name("");
  EXPECT_EQ("", Config::account_key());
}

TEST_F(ConfigTest, HomeDirJoinsAsItStands) {
  // Paths are joined with a slash as they stand, so a trailing slash in the home folder yields a
  // double slash.
  Config::SetHomeDir("/data/app");
  EXPECT_EQ("/data/app", Config::home_dir());
  EXPECT_EQ("/data/app/Database", Config::database_dir());
  EXPECT_EQ("/data/app/Cache", Config::cache_dir());
  Config::SetHomeDir("/data/app/");
  EXPECT_EQ("/data/app//Database", Config::database_dir());
  EXPECT_EQ("/data/app//Cache", Config::cache_dir());
}

TEST_F(ConfigTest, Setters) {
  Config::set_device_name("box");
  Config::set_device_uuid("0f8fad5b-d9cb-469f-a165-70867728950e");
  Config::set_route_port(19527);
  Config::set_data_port(19526);
  Config::set_discover_port(18848);
  Config::set_sync_interval(60);
  Config::set_backup_root("/b");
  Config::set_tree_root_prefix("/t");
  Config::set_report_host("report.invalid");
  Config::set_ca_cert(std::string("\x30\x00\x82", 3));
  EXPECT_EQ("box", Config::device_name());
  EXPECT_EQ("0f8fad5b-d9cb-469f-a165-70867728950e", Config::device_uuid());
  EXPECT_EQ(19527, Config::route_port());
  EXPECT_EQ(19526, Config::data_port());
  EXPECT_EQ(18848, Config::discover_port());
  EXPECT_EQ(60, Config::sync_interval());
  EXPECT_EQ("/b", Config::backup_root());
  EXPECT_EQ("/t", Config::tree_root_prefix());
  EXPECT_EQ("report.invalid", Config::report_host());
  EXPECT_EQ(std::string("\x30\x00\x82", 3), Config::ca_cert());
  // set_download_cache_volume returns the value it replaces, so the second call both restores the
  // default and shows 1000 was stored.
  EXPECT_EQ(209715200, Config::set_download_cache_volume(1000));
  EXPECT_EQ(1000, Config::set_download_cache_volume(209715200));
  // Puts back the defaults that the Defaults test expects.
  Config::set_route_port(9527);
  Config::set_data_port(9526);
  Config::set_discover_port(8848);
  Config::set_sync_interval(3600);
}

TEST(ConfigDirectoriesTest, CreatedPrivate) {
  test::TempDir temp;
  const std::string& base = temp.path();
  std::string home = base + "/share/mirabel";
  Config::SetHomeDir(home);
  ASSERT_EQ(ERR_SUCCESS, Config::CreateDirectories());
  for (const std::string& dir : {home, home + "/Database", home + "/Cache"}) {
    struct stat st;
    ASSERT_EQ(0, stat(dir.c_str(), &st)) << dir;
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(0700u, st.st_mode & 0777u) << dir;
  }
  // Again, after someone opened one up: owner only once more.
  ASSERT_EQ(0, chmod(home.c_str(), 0755));
  EXPECT_EQ(ERR_SUCCESS, Config::CreateDirectories());
  struct stat st;
  ASSERT_EQ(0, stat(home.c_str(), &st));
  EXPECT_EQ(0700u, st.st_mode & 0777u);

  // A file in the way fails with ERR_GENERAL.
  std::string blocked = base + "/file";
  FILE* f = fopen(blocked.c_str(), "w");
  ASSERT_NE(nullptr, f);
  fclose(f);
  Config::SetHomeDir(blocked);
  // A home path that names a plain file makes CreateDirectories fail with ERR_GENERAL.
  EXPECT_EQ(ERR_GENERAL, Config::CreateDirectories());

  // Clears the global home folder set above.
  Config::SetHomeDir("");
}

}  // namespace
}  // namespace qn
