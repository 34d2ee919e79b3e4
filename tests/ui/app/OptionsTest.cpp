/*
 * Tests the options layer, whose values CRegisterKey keeps in an INI file under the test
 * environment's config folder. It covers raw and typed reads with their defaults, which reads
 * write a default back, the automatic-update switch and the autostart desktop entry. It also
 * checks how bootstrap hosts and the report host read from the options file reach the kernel, and
 * in what order, before it starts. Each test builds its own AppTestEnv, so every option starts out
 * absent. A stub kernel records the calls StartKernel makes.
 */
#include <stdio.h>
#include <sys/stat.h>

#include <functional>
#include <string>
#include <vector>

#include <QSettings>

#include <gtest/gtest.h>

#include "tests/ui/app/AppTestEnv.h"
#include "tests/ui/app/StubKernel.h"
#include "ui/app/CAutoCheckUpdate.h"
#include "ui/app/CFirewallUtil.h"
#include "ui/app/CRegisterKey.h"
#include "ui/app/CStartupRunEx.h"
#include "ui/app/KernelStart.h"
#include "ui/app/SiteAddresses.h"

namespace {

using qn::test::ReadText;

// Returns the permission bits of the path, or -1 when stat fails, so a missing file fails the mode
// checks instead of matching them.
int Mode(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 ? static_cast<int>(st.st_mode & 0777) : -1;
}

TEST(OptionsTest, ValuesTakeTheirDefaultsAndTheFileStaysPrivate) {
  qn::test::AppTestEnv env;
  {
    CRegisterKey key;
    ASSERT_TRUE(key.is_open());
    EXPECT_EQ(1u, key.ReadDword(mirabel::kOptCheckFireWall, 1));  // written when absent
    EXPECT_EQ(2u, key.PeekDword(mirabel::kOptExit, 2));           // not written
    EXPECT_TRUE(key.WriteDword(mirabel::kOptBallonTip, 0));
    EXPECT_EQ(0u, key.ReadDword(mirabel::kOptBallonTip, 1));      // stored value wins
  }
  std::string file = env / "config/mirabel/mirabel.ini";
  // The options file and its folder must be readable by the owner only.
  EXPECT_EQ(0600, Mode(file));
  EXPECT_EQ(0700, Mode(env / "config/mirabel"));
  QSettings stored(QString::fromStdString(file), QSettings::IniFormat);
  EXPECT_EQ(1u, stored.value("Setting/dwCheckFireWall").toUInt());
  EXPECT_FALSE(stored.contains("Setting/dwExit"));
  // A value that is not a number takes the default.
  stored.setValue("Setting/dwExit", "many");
  stored.sync();
  CRegisterKey key;
  EXPECT_EQ(2u, key.PeekDword(mirabel::kOptExit, 2));
}

TEST(OptionsTest, TypedOptionsHoldTheirDefaultsAndStoreWhatIsSet) {
  qn::test::AppTestEnv env;
  struct Case {
    const char* name;
    std::function<uint32_t(CRegisterKey&)> get;  // the getter's answer as a number
    std::function<bool(CRegisterKey&)> set;      // stores a value other than the default
    uint32_t absent;                             // the answer while the option is absent
    bool written;                                // whether that read writes the default
    uint32_t after_set;                          // the answer after set
  };
  // Firewall checking (1) and balloon tips (1) are written on their first read, while auto update
  // (0) and exit mode (2) are not. Each setter stores a non-default value, which a newly opened
  // key reads back as 0, 1, 3 and 0.
  const Case cases[] = {
      {mirabel::kOptCheckFireWall, [](CRegisterKey& k) -> uint32_t { return k.CheckFireWall(); },
       [](CRegisterKey& k) { return k.SetCheckFireWall(false); }, 1, true, 0},
      {mirabel::kOptAutoUpdate, [](CRegisterKey& k) -> uint32_t { return k.AutoUpdate(); },
       [](CRegisterKey& k) { return k.SetAutoUpdate(true); }, 0, false, 1},
      {mirabel::kOptExit, [](CRegisterKey& k) { return k.ExitMode(); },
       [](CRegisterKey& k) { return k.SetExitMode(3); }, 2, false, 3},
      {mirabel::kOptBallonTip, [](CRegisterKey& k) -> uint32_t { return k.BalloonTips(); },
       [](CRegisterKey& k) { return k.SetBalloonTips(false); }, 1, true, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    {
      CRegisterKey key;
      EXPECT_EQ(c.absent, c.get(key));
      EXPECT_EQ(c.written, key.Contains(c.name));
      ASSERT_TRUE(c.set(key));
    }
    CRegisterKey reopened;
    EXPECT_EQ(c.after_set, c.get(reopened));
  }

  // The version as text, and the update tip that every start sets back to 0.
  CRegisterKey key;
  QString version;
  // A fresh environment holds no version, so ReadVersion fails.
  EXPECT_FALSE(key.ReadVersion(&version));
  ASSERT_TRUE(key.WriteVersion(QStringLiteral("2.0.8")));
  EXPECT_TRUE(CRegisterKey().ReadVersion(&version));
  EXPECT_EQ(QStringLiteral("2.0.8"), version);
  // ResetUpdateTip is tried with the tip absent and then with the tip set to 1. Either way it
  // leaves 0 stored, which the default of 9 in the peek would reveal if it had not been written.
  for (bool present : {false, true}) {
    SCOPED_TRACE(present);
    if (present) {
      ASSERT_TRUE(key.WriteDword(mirabel::kOptUpdateTip, 1));
    }
    EXPECT_TRUE(key.ResetUpdateTip());
    EXPECT_TRUE(key.Contains(mirabel::kOptUpdateTip));
    EXPECT_EQ(0u, CRegisterKey().PeekDword(mirabel::kOptUpdateTip, 9));
  }
}

TEST(OptionsTest, AutomaticUpdateIsOnOnlyForOne) {
  qn::test::AppTestEnv env;
  EXPECT_FALSE(CAutoCheckUpdate().IsEnabled()) << "off when absent";
  // Only a stored value of exactly 1 enables automatic updates; 0 and 2 both leave them off, as
  // does an absent option.
  for (uint32_t value : {0u, 2u, 1u}) {
    {
      CRegisterKey key;
      ASSERT_TRUE(key.WriteDword(mirabel::kOptAutoUpdate, value));
    }
    EXPECT_EQ(value == 1, CAutoCheckUpdate().IsEnabled()) << value;
  }
  CAutoCheckUpdate update;
  EXPECT_TRUE(update.Disable());
  EXPECT_FALSE(CAutoCheckUpdate().IsEnabled());
}

TEST(OptionsTest, AutostartEntryNamesThisProgramHidden) {
  qn::test::AppTestEnv env;
  const QString path = QStringLiteral("/opt/my apps/mirabel");
  CStartupRunEx run(path);
  // IsSet is false before Open and stays false until Set writes the desktop entry.
  EXPECT_FALSE(run.IsSet()) << "not opened";
  ASSERT_TRUE(run.Open());
  EXPECT_FALSE(run.IsSet());
  ASSERT_TRUE(run.Set());
  EXPECT_TRUE(run.IsSet());
  std::string text = ReadText(env / "config/autostart/mirabel.desktop");
  // The Exec line quotes the program path, so the space in "my apps" survives, and adds -AutoRun.
  EXPECT_NE(std::string::npos, text.find("\nExec=\"/opt/my apps/mirabel\" -AutoRun\n")) << text;
  // A copy of the program at another path does not count as set.
  CStartupRunEx moved(QStringLiteral("/usr/local/bin/mirabel"));
  ASSERT_TRUE(moved.Open());
  EXPECT_FALSE(moved.IsSet());
  ASSERT_TRUE(run.Delete());
  EXPECT_FALSE(run.IsSet());
  // Characters the desktop entry format gives a meaning are escaped.
  // In the file: "/a/\\$b \\"c\\" 100%%" -AutoRun
  EXPECT_EQ(QStringLiteral("\"/a/\\\\$b \\\\\"c\\\\\" 100%%\" -AutoRun"),
            CStartupRunEx::ExecLine(QStringLiteral("/a/$b \"c\" 100%")));
}

// Records the calls of the kernel's start that concern the bootstrap hosts.
class BootstrapKernel : public qn::test::StubKernel {
 public:
  // Records the number of hosts passed and keeps the list, so the test can check both the call
  // order and the hosts handed over.
  qn::err_t SetBootstrapHosts(const std::vector<std::string>& hosts) override {
    calls.push_back("hosts:" + std::to_string(hosts.size()));
    hosts_ = hosts;
    return qn::ERR_SUCCESS;
  }
  qn::err_t Startup(const char*, int32_t, qn::IEventListener*, const char*,
                    const qn::MachineTokenList*) override {
    calls.push_back("startup");
    return qn::ERR_SUCCESS;
  }
  qn::err_t SetReportHost(const std::string& host) override {
    calls.push_back("report:" + host);
    return qn::ERR_SUCCESS;
  }
  std::vector<std::string> calls;
  std::vector<std::string> hosts_;
};

TEST(OptionsTest, BootstrapHostsComeFromTheOptionsFileBeforeTheKernelStarts) {
  qn::test::AppTestEnv env;
  EXPECT_TRUE(mirabel::BootstrapHosts().empty()) << "none is preset";
  const std::string file = env / "config/mirabel/mirabel.ini";
  struct Case {
    const char* line;  // as a user writes it into the file
    std::vector<std::string> hosts;
  } cases[] = {
      {"BootstrapHosts=dht.example.org, 127.0.0.1:7000",
       {"dht.example.org", "127.0.0.1:7000"}},
      {"BootstrapHosts=\"a.example.org b.example.org:9000\"",
       {"a.example.org", "b.example.org:9000"}},
      {"BootstrapHosts=", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    {
      // The whole file is rewritten for each case, so no case sees the lines of an earlier one.
      FILE* out = fopen(file.c_str(), "w");
      ASSERT_NE(nullptr, out);
      fprintf(out, "[Setting]\n%s\n", c.line);
      fclose(out);
    }
    EXPECT_EQ(c.hosts, mirabel::BootstrapHosts());
  }

  BootstrapKernel kernel;
  mirabel::KernelStartRequest request;
  request.kernel = &kernel;
  request.app_data = env / "data";
  request.bootstrap_hosts = {"dht.example.org", "127.0.0.1:7000"};
  ASSERT_TRUE(mirabel::StartKernel(request).started);
  // The bootstrap hosts are set before Startup. No report-host call appears because
  // request.report_host is empty.
  EXPECT_EQ((std::vector<std::string>{"hosts:2", "startup"}), kernel.calls);
  EXPECT_EQ(request.bootstrap_hosts, kernel.hosts_);
}

TEST(OptionsTest, TheReportHostComesFromTheOptionsFileBeforeTheKernelStarts) {
  qn::test::AppTestEnv env;
  EXPECT_EQ(QString(), mirabel::SiteOption(mirabel::kOptReportHost, "")) << "none is preset";
  {
    FILE* out = fopen((env / "config/mirabel/mirabel.ini").c_str(), "w");
    ASSERT_NE(nullptr, out);
    // The spaces around the value must be trimmed when it is read.
    fprintf(out, "[Setting]\nReportHost= report.example.org \n");
    fclose(out);
  }
  EXPECT_EQ(QStringLiteral("report.example.org"),
            mirabel::SiteOption(mirabel::kOptReportHost, ""));
  BootstrapKernel kernel;
  mirabel::KernelStartRequest request;
  request.kernel = &kernel;
  request.app_data = env / "data";
  request.report_host = "report.example.org";
  ASSERT_TRUE(mirabel::StartKernel(request).started);
  // SetBootstrapHosts is called even with no hosts, then the report host is set, then the kernel
  // starts.
  EXPECT_EQ((std::vector<std::string>{"hosts:0", "report:report.example.org", "startup"}),
            kernel.calls);
  // None in the options: the kernel keeps the one it holds.
  kernel.calls.clear();
  request.report_host.clear();
  ASSERT_TRUE(mirabel::StartKernel(request).started);
  EXPECT_EQ((std::vector<std::string>{"hosts:0", "startup"}), kernel.calls);
}

// IsFirewallOn returns 0 and clears the flag, even though it was set to 1 beforehand, so the
// firewall counts as off and no rule is needed.
TEST(OptionsTest, FirewallNeedsNoRule) {
  CFirewallUtil firewall;
  int on = 1;
  EXPECT_EQ(0, firewall.IsFirewallOn(&on));
  EXPECT_EQ(0, on);
}

}  // namespace
