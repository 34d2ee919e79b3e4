// The settings dialog and its pages against a kernel stand-in, with the
// options file in a folder of the test's own.
#include "ui/app/CDialogSet.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QTemporaryDir>
#include <map>

#include "tests/ui/QtTestApp.h"
#include "tests/ui/app/StubKernel.h"
#include "ui/app/CAutoCheckUpdate.h"
#include "ui/app/CRegisterKey.h"
#include "ui/app/MainWindowEvent.h"
#include "ui/kit/CQoButton.h"
#include "ui/kit/QoLook.h"
#include "ui/kit/CQoEdit.h"

namespace {

// Each setter first adds one to its own entry in `calls`, even when it then refuses. A test can
// therefore check which setters the dialog reached and how often. The public fields hold what the
// getters return when a dialog opens, and they show what was stored afterwards.
class SettingsKernel : public qn::test::StubKernel {
 public:
  std::string GetDeviceName() override { return device; }
  qn::err_t SetDeviceName(const char* name) override {
    ++calls["SetDeviceName"];
    device = name;
    return qn::ERR_SUCCESS;
  }
  std::string GetAccountName() override { return account; }
  // Only the user name is kept. The second argument is dropped and the call always succeeds, so
  // the tests check which token reached the kernel, not any other value.
  qn::err_t SetAccount(const char* user, const char*) override {
    ++calls["SetAccount"];
    account = user;
    return qn::ERR_SUCCESS;
  }
  // The ports array is indexed 0 for discover, 1 for route and 2 for data. SetPort stores into the
  // same slots, and the CheckPort table below uses the same order.
  int32_t GetDiscoverPort() override { return ports[0]; }
  int32_t GetRoutePort() override { return ports[1]; }
  int32_t GetDataPort() override { return ports[2]; }
  qn::err_t SetDiscoverPort(int32_t p) override { return SetPort(0, p, "SetDiscoverPort"); }
  qn::err_t SetRoutePort(int32_t p) override { return SetPort(1, p, "SetRoutePort"); }
  qn::err_t SetDataPort(int32_t p) override { return SetPort(2, p, "SetDataPort"); }
  std::string GetBackupRoot() override { return backup; }
  // When backup_answer is an error, the call is still counted but `backup` keeps its old value and
  // the error goes back to the caller. The advanced-page test relies on this to see "/tmp" survive
  // a refused folder.
  qn::err_t SetBackupRoot(const std::string& root) override {
    ++calls["SetBackupRoot"];
    if (backup_answer == qn::ERR_SUCCESS) backup = root;
    return backup_answer;
  }

  // The three port setters share this path. If port_answer is not success it is returned before
  // ports[i] is touched, so a refused discover port leaves ports[0] at 5050 while the call still
  // shows in `calls`.
  qn::err_t SetPort(int i, int32_t p, const char* name) {
    ++calls[name];
    if (port_answer != qn::ERR_SUCCESS) return port_answer;
    ports[i] = p;
    return qn::ERR_SUCCESS;
  }

  // These are the values a freshly opened dialog reads. The tests compare against them: 5050 is
  // the discover port kept after a refusal, and "/tmp" is the backup folder first shown.
  std::string device = "laptop";
  std::string account = "abcdefgh1";
  int32_t ports[3] = {5050, 5051, 5052};
  std::string backup = "/tmp";
  // Tests set these to an error code to make the matching setters refuse, then set them back to
  // ERR_SUCCESS.
  qn::err_t port_answer = qn::ERR_SUCCESS;
  qn::err_t backup_answer = qn::ERR_SUCCESS;
  // The map is keyed by setter name. A test can compare the whole map against an expected one, and
  // a name that is absent means that setter never ran.
  std::map<std::string, int> calls;
};

// XDG_CONFIG_HOME points at a QTemporaryDir that is made fresh for each test, because gtest builds
// a new fixture per test. Options the dialog writes therefore start absent, and checks such as
// Contains(kOptExit) being false hold at the start.
class SettingsDialogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    qn::test::QtTestApp();
    // The assert stops the test before the environment is changed if the temporary folder could
    // not be made.
    ASSERT_TRUE(config_.isValid());
    // The previous value is kept so TearDown can restore it once the test's folder is gone.
    old_config_ = qgetenv("XDG_CONFIG_HOME");
    qputenv("XDG_CONFIG_HOME", config_.path().toLocal8Bit());
  }
  void TearDown() override { qputenv("XDG_CONFIG_HOME", old_config_); }

  // Each call builds a new dialog over the same kernel_, so it reads whatever the earlier dialog
  // stored. All pages of every dialog append to the one messages_ vector, and tests read its last
  // entry instead of a shown box. show() is needed because later checks test isVisible() to tell
  // whether OK closed the dialog.
  std::unique_ptr<CDialogSet> Open() {
    auto dlg = std::make_unique<CDialogSet>(&kernel_);
    // The casts give the initializer list one element type, CSetPageBase*, so all three pages get
    // the same hook in one loop.
    for (CSetPageBase* p : {static_cast<CSetPageBase*>(dlg->page0()),
                            static_cast<CSetPageBase*>(dlg->page1()),
                            static_cast<CSetPageBase*>(dlg->page2())}) {
      p->SetMessageHook([this](const QString& m) { messages_.push_back(m); });
    }
    dlg->show();
    return dlg;
  }

  QTemporaryDir config_;
  QByteArray old_config_;
  SettingsKernel kernel_;
  std::vector<QString> messages_;
};

// CheckPort(index, ports) judges only ports[index]. A value outside 1024–65535 gives the range
// text, and a value equal to another slot gives "Port Repeated". The table pins both edges: 1023
// and 65536 fail, 1024 and 65535 pass. In {5052, 5051, 5052}, slot 0 repeats slot 2.
TEST(SettingsPorts, ChecksRangeAndRepeats) {
  struct Case {
    int ports[3];
    int index;
    const char* error;
  };
  const Case cases[] = {
      {{1023, 5051, 5052}, 0, "Illegal port (1024-65535)"},
      {{1024, 5051, 5052}, 0, ""},
      {{65535, 5051, 5052}, 0, ""},
      {{65536, 5051, 5052}, 0, "Illegal port (1024-65535)"},
      {{0, 5051, 5052}, 0, "Illegal port (1024-65535)"},
      {{-5, 5051, 5052}, 0, "Illegal port (1024-65535)"},
      {{5052, 5051, 5052}, 0, "Port Repeated"},
      {{5051, 5051, 5052}, 1, "Port Repeated"},
      {{5050, 5051, 5052}, 2, ""},
  };
  for (const Case& c : cases) {
    // The first port and the index are streamed so a failing row can be told apart from the
    // others.
    EXPECT_EQ(CSetPage1::CheckPort(c.index, c.ports), QString::fromUtf8(c.error))
        << c.ports[0] << " " << c.index;
  }
}

// Two rules are pinned. Seven letters are refused and eight are accepted. "abc-defgh" is long
// enough, so the character rule alone rejects it. The accented "abcdéfgh" is eight characters yet
// refused, so a letter outside plain ASCII letters and digits does not pass.
TEST(SettingsToken, ChecksTheRules) {
  struct Case {
    const char* token;
    const char* error;
  };
  const Case cases[] = {
      {"abcdefg", "Token is to short"},
      {"abc-defgh", "Illegal character(alphanumeric characters)"},
      {"abcdéfgh", "Illegal character(alphanumeric characters)"},
      {"", "Token is to short"},
      {"Abcd1234", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(CSetPage0::CheckTokenText(QString::fromUtf8(c.token)), QString::fromUtf8(c.error))
        << c.token;
  }
}

TEST_F(SettingsDialogTest, NetworkPageChecksAsTheUserTypesAndKeepsARefusedPort) {
  auto dlg = Open();
  CSetPage1* page = dlg->page1();
  QLineEdit* discover = page->edit(CSetPage1::kDiscover)->GetLineEdit();
  // Apply starts disabled because no field differs yet from what the kernel returned.
  EXPECT_FALSE(dlg->button(CDialogSet::kIdApply)->isEnabled());

  discover->setText("1023");
  EXPECT_EQ(page->ErrorText(0), "Illegal port (1024-65535)");
  discover->setText("5052");
  EXPECT_EQ(page->ErrorText(0), "Port Repeated");
  // Clearing the field makes the edit show "0", which then fails the range check rather than being
  // left blank.
  discover->setText("");
  EXPECT_EQ(discover->text(), "0");
  EXPECT_EQ(page->ErrorText(0), "Illegal port (1024-65535)");
  // The leading zero is dropped, so "06000" becomes 6000. That value is valid and differs from the
  // kernel's 5050, which enables Apply.
  discover->setText("06000");
  EXPECT_EQ(discover->text(), "6000");
  EXPECT_TRUE(page->ErrorText(0).isEmpty());
  EXPECT_TRUE(dlg->button(CDialogSet::kIdApply)->isEnabled());

  // The kernel refuses the port: shown on its line, the value stays, the
  // dialog stays open and Apply stays enabled.
  struct Case {
    qn::err_t answer;
    const char* error;
  };
  const Case refusals[] = {{qn::ERR_ADDR_IN_USE, "Port is occupied"},
                           {qn::ERR_NOT_STARTUP, "Port setting failed"}};
  // A refusal through OK keeps the dialog open and shows a text chosen by the error code on the
  // discover line. The field keeps 6000, and ports[0] stays 5050 because SetPort returned before
  // storing.
  for (const Case& c : refusals) {
    kernel_.port_answer = c.answer;
    dlg->button(CDialogSet::kIdOk)->click();
    EXPECT_TRUE(dlg->isVisible());
    EXPECT_EQ(page->ErrorText(0), c.error);
    EXPECT_EQ(discover->text(), "6000");
    EXPECT_TRUE(dlg->button(CDialogSet::kIdApply)->isEnabled());
    EXPECT_EQ(kernel_.ports[0], 5050);
  }

  // After a successful Apply the field equals the stored value, so Apply turns off again. Only
  // SetDiscoverPort appears, because route and data were never edited.
  kernel_.port_answer = qn::ERR_SUCCESS;
  kernel_.calls.clear();
  dlg->button(CDialogSet::kIdApply)->click();
  EXPECT_EQ(kernel_.ports[0], 6000);
  EXPECT_TRUE(page->ErrorText(0).isEmpty());
  EXPECT_FALSE(dlg->button(CDialogSet::kIdApply)->isEnabled());
  // Only the changed port went to the kernel, and nothing else.
  EXPECT_EQ(kernel_.calls, (std::map<std::string, int>{{"SetDiscoverPort", 1}}));

  // An invalid port stops the chain before the kernel.
  kernel_.calls.clear();
  // 80 is below 1024, so Apply stops at the page check and no setter is counted. The ASSERT guards
  // the back() call on an empty vector.
  discover->setText("80");
  dlg->button(CDialogSet::kIdApply)->click();
  EXPECT_TRUE(kernel_.calls.empty());
  ASSERT_FALSE(messages_.empty());
  EXPECT_EQ(messages_.back(), "Please check your port settings");
}

TEST_F(SettingsDialogTest, ApplyStoresOnlyChangedValues) {
  auto dlg = Open();
  // Nothing changed: Apply does not reach the kernel or the options file.
  dlg->ApplyAll();
  EXPECT_TRUE(kernel_.calls.empty());
  EXPECT_FALSE(CRegisterKey().Contains(mirabel::kOptExit));

  CSetPage0* general = dlg->page0();
  general->edit(CSetPage0::kIdDevice)->GetLineEdit()->setText("desk");
  // The balloon box is clicked before the hook is installed, so the single post counted below
  // comes from Apply and not from the click. `balloon` starts true so that a post of false can be
  // seen.
  general->button(CSetPage0::kIdBalloon)->click();
  bool balloon = true;
  int balloon_posts = 0;
  general->SetBalloonHook([&](bool on) {
    balloon = on;
    ++balloon_posts;
  });
  EXPECT_TRUE(dlg->button(CDialogSet::kIdApply)->isEnabled());
  dlg->button(CDialogSet::kIdApply)->click();
  EXPECT_EQ(kernel_.calls, (std::map<std::string, int>{{"SetDeviceName", 1}}));
  EXPECT_EQ(kernel_.device, "desk");
  EXPECT_EQ(balloon_posts, 1);
  EXPECT_FALSE(balloon);
  // The default of 9 lets a missing key be told apart from a stored 0.
  EXPECT_EQ(CRegisterKey().PeekDword(mirabel::kOptBallonTip, 9), 0u);
  // The close choice was not touched, so Apply must not write a key for it.
  EXPECT_FALSE(CRegisterKey().Contains(mirabel::kOptExit));
  EXPECT_FALSE(dlg->button(CDialogSet::kIdApply)->isEnabled());

  // Applying again sends nothing.
  kernel_.calls.clear();
  // After a successful Apply the pages hold the stored values, so a second Apply finds nothing
  // changed and neither calls the kernel nor posts the balloon option again.
  dlg->ApplyAll();
  EXPECT_TRUE(kernel_.calls.empty());
  EXPECT_EQ(balloon_posts, 1);
}

TEST_F(SettingsDialogTest, GeneralPageTokenAndCloseChoice) {
  auto dlg = Open();
  CSetPage0* general = dlg->page0();
  // "dwExit" absent: ask each time, minimise shown, radios disabled.
  EXPECT_FALSE(general->button(CSetPage0::kIdRemember)->isChecked());
  EXPECT_FALSE(general->button(CSetPage0::kIdMinimise)->isEnabled());
  EXPECT_TRUE(general->button(CSetPage0::kIdMinimise)->isChecked());

  // With Exit chosen, each Remember click toggles exit_value between 1 and 3. These are the
  // numbers the page stores under kOptExit.
  general->button(CSetPage0::kIdRemember)->click();
  general->button(CSetPage0::kIdExit)->click();
  EXPECT_EQ(general->exit_value(), 1u);
  general->button(CSetPage0::kIdRemember)->click();
  EXPECT_EQ(general->exit_value(), 3u);
  general->button(CSetPage0::kIdRemember)->click();
  EXPECT_EQ(general->exit_value(), 1u);

  QLineEdit* token = general->edit(CSetPage0::kIdToken)->GetLineEdit();
  token->setText("short");
  // A five-letter token fails the length rule on Apply. The hint shows the error, a message is
  // raised, and SetAccount is never counted.
  dlg->button(CDialogSet::kIdApply)->click();
  EXPECT_EQ(general->HintText(), "Token is to short");
  EXPECT_TRUE(general->HintIsError());
  EXPECT_EQ(messages_.back(), "Failed to change the token！");
  // The close choice is already in the options file even though the token was refused, so the
  // General page writes it before the token check stops Apply.
  EXPECT_EQ(kernel_.calls.count("SetAccount"), 0u);
  // The chain stopped at General: the close choice was written, the token not.
  EXPECT_EQ(CRegisterKey().PeekDword(mirabel::kOptExit, 9), 1u);

  token->setText("Abcd1234");
  // Once the token is valid, OK sends it once, hides the dialog and sets the result to
  // qolook::kIdOk.
  dlg->button(CDialogSet::kIdOk)->click();
  EXPECT_EQ(kernel_.calls["SetAccount"], 1);
  EXPECT_EQ(kernel_.account, "Abcd1234");
  EXPECT_FALSE(dlg->isVisible());
  EXPECT_EQ(dlg->result(), qolook::kIdOk);

  // An empty device name is refused.
  auto again = Open();
  // The second dialog reads the device name back from kernel_. Emptying it and pressing OK keeps
  // this dialog open and raises the message checked below.
  again->page0()->edit(CSetPage0::kIdDevice)->GetLineEdit()->setText("");
  again->button(CDialogSet::kIdOk)->click();
  EXPECT_TRUE(again->isVisible());
  EXPECT_EQ(messages_.back(), "Device name can not be empty!");
}

TEST_F(SettingsDialogTest, AdvancedPageFolderAndAutoUpdate) {
  QTemporaryDir folder;
  QString chosen = folder.path();
  auto dlg = Open();
  CSetPage2* page = dlg->page2();
  // The chooser is replaced so no real folder dialog opens. The lambda captures `chosen` by
  // reference, so changing `chosen` changes what the next click returns.
  page->SetFolderChooser([&](QWidget*) { return chosen; });
  EXPECT_EQ(page->BackupFolderText(), "/tmp");

  // A folder that no longer exists changes nothing.
  chosen = folder.path() + "/gone";
  // The "/gone" path was never created, so the click changes neither the shown folder nor the
  // Apply button.
  page->button(CSetPage2::kIdChange)->click();
  EXPECT_EQ(page->BackupFolderText(), "/tmp");
  EXPECT_FALSE(dlg->button(CDialogSet::kIdApply)->isEnabled());

  chosen = folder.path();
  page->button(CSetPage2::kIdChange)->click();
  page->button(CSetPage2::kIdAutoUpdate)->click();
  EXPECT_TRUE(dlg->button(CDialogSet::kIdApply)->isEnabled());

  // A refused folder: named, the dialog still closes, the option is stored.
  kernel_.backup_answer = qn::ERR_NOT_STARTUP;
  // Unlike a refused port, a refused backup folder only raises a message. The dialog still closes,
  // the kernel keeps "/tmp", and the auto-update option is written all the same.
  dlg->button(CDialogSet::kIdOk)->click();
  EXPECT_EQ(messages_.back(), "Backup folder setting failed！");
  EXPECT_FALSE(dlg->isVisible());
  EXPECT_EQ(kernel_.backup, "/tmp");
  EXPECT_TRUE(CAutoCheckUpdate().IsEnabled());

  kernel_.backup_answer = qn::ERR_SUCCESS;
  auto again = Open();
  // The new dialog has a new advanced page, so the chooser must be installed again before the
  // click.
  again->page2()->SetFolderChooser([&](QWidget*) { return chosen; });
  again->page2()->button(CSetPage2::kIdChange)->click();
  again->button(CDialogSet::kIdApply)->click();
  EXPECT_EQ(kernel_.backup, folder.path().toStdString());
  EXPECT_FALSE(again->button(CDialogSet::kIdApply)->isEnabled());
}

TEST_F(SettingsDialogTest, AppliedBalloonOptionIsPostedToTheMainWindow) {
  // The local object records every MainWindowEvent as a (message, value) pair and hands any other
  // event type to QObject::event.
  struct Window : QObject {
    bool event(QEvent* event) override {
      if (event->type() != MainWindowEvent::kType) return QObject::event(event);
      auto* e = static_cast<MainWindowEvent*>(event);
      seen.push_back({e->message(), e->value()});
      return true;
    }
    std::vector<std::pair<int, long long>> seen;
  } window;
  auto dlg = Open();
  dlg->SetMainWindow(&window);
  dlg->page0()->button(CSetPage0::kIdBalloon)->click();
  dlg->button(CDialogSet::kIdApply)->click();
  // The dialog posts the event, so it is only delivered to `window` once posted events are sent.
  // Without this, `seen` would still be empty.
  QCoreApplication::sendPostedEvents(&window);
  ASSERT_EQ(window.seen.size(), 1u);
  EXPECT_EQ(window.seen[0].first, MainWindowEvent::kBalloonOption);
  // A value of 0 matches the balloon option being switched off by the single click, as the
  // previous test shows.
  EXPECT_EQ(window.seen[0].second, 0);
}

TEST_F(SettingsDialogTest, SelectorShowsOnePageAndPagesSwallowEnterAndEsc) {
  auto dlg = Open();
  // On open only the first page is visible. SelectPage(1) swaps which page shows.
  EXPECT_TRUE(dlg->page0()->isVisible());
  EXPECT_FALSE(dlg->page1()->isVisible());
  dlg->SelectPage(1);
  EXPECT_TRUE(dlg->page1()->isVisible());
  EXPECT_FALSE(dlg->page0()->isVisible());
  // Return and Escape are sent straight to a line edit on the network page. The dialog must still
  // be visible after each one, so the page consumes those keys instead of letting them close the
  // dialog.
  for (int key : {Qt::Key_Return, Qt::Key_Escape}) {
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
    QApplication::sendEvent(dlg->page1()->edit(CSetPage1::kDiscover)->GetLineEdit(), &press);
    EXPECT_TRUE(dlg->isVisible());
  }
}

}  // namespace
