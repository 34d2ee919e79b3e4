// The about box's links and version line, and the site options' defaults.
#include "ui/app/CAboutUs.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include "tests/ui/QtTestApp.h"
#include "ui/app/CRegisterKey.h"
#include "ui/app/SiteAddresses.h"

namespace {

// Each test gets an empty temporary directory as XDG_CONFIG_HOME, so options stored under the
// configuration home start from their defaults and never touch the user's own.
class AboutUsTest : public ::testing::Test {
 protected:
  // The application object must exist before any widget is built. The directory must be valid, or
  // the variable would point at an empty path; the old value is kept for TearDown.
  void SetUp() override {
    qn::test::QtTestApp();
    ASSERT_TRUE(config_.isValid());
    old_config_ = qgetenv("XDG_CONFIG_HOME");
    qputenv("XDG_CONFIG_HOME", config_.path().toLocal8Bit());
  }
  void TearDown() override { qputenv("XDG_CONFIG_HOME", old_config_); }
  QTemporaryDir config_;
  QByteArray old_config_;
};

TEST_F(AboutUsTest, AddressesDefaultToNoRealHost) {
  for (const QString& address :
       {mirabel::UpdateBaseUrl(), mirabel::SiteOption(mirabel::kOptHelpUrl, mirabel::kDefaultHelpUrl),
        mirabel::SiteOption(mirabel::kOptWebUrl, mirabel::kDefaultWebUrl),
        mirabel::SiteOption(mirabel::kOptSupportMail, mirabel::kDefaultSupportMail)}) {
    EXPECT_TRUE(address.contains(".invalid")) << address.toStdString();
  }
  EXPECT_TRUE(mirabel::UpdateBaseUrl().startsWith("https://"));
  EXPECT_TRUE(mirabel::UpdatePublicKey().isEmpty());
  {
    // The key lives only in this block, so it is gone before the option is read back.
    CRegisterKey key;
    ASSERT_TRUE(key.WriteString(mirabel::kOptUpdateHost, "https://127.0.0.1:8443/"));
  }
  EXPECT_EQ(mirabel::UpdateBaseUrl(), "https://127.0.0.1:8443/file/update/");
}

TEST_F(AboutUsTest, LinksOpenTheConfiguredAddresses) {
  {
    CRegisterKey key;
    ASSERT_TRUE(key.WriteString(mirabel::kOptWebUrl, "https://web.example.invalid/"));
  }
  CAboutUs dlg;
  std::vector<QUrl> opened;
  dlg.SetUrlOpener([&](const QUrl& url) {
    opened.push_back(url);
    return true;
  });
  // 300 digits, far wider than the version line can hold.
  dlg.SetVersion(QString(300, QLatin1Char('9')));
  dlg.show();
  EXPECT_EQ(dlg.windowTitle(), "QoAboutusDlg");
  // The text passed with the signal plays no part: each label opens its configured address, the
  // web option written above and the default support address as a mailto URL.
  emit dlg.web_link()->linkActivated("link");
  emit dlg.mail_link()->linkActivated("link");
  ASSERT_EQ(opened.size(), 2u);
  EXPECT_EQ(opened[0], QUrl("https://web.example.invalid/"));
  EXPECT_EQ(opened[1], QUrl("mailto:support@mirabel.invalid"));
  // A long version stays on one line and ends in an ellipsis.
  EXPECT_TRUE(dlg.VersionLine().endsWith(QChar(0x2026)));
}

}  // namespace
