/*
 * Checks the first-run wizard CWizardSetUp: the CheckToken rules, the two red error lines that
 * Next and Enter show, the mask toggle, the quit question on cancel, and AskAccount, which shows
 * the wizard modally and stores the token through the kernel. The fixture replaces the message box
 * with a hook that records each question and answers with answer_. Modal runs are answered by a
 * polling QTimer that fills in or rejects the wizard once it is the active modal widget. A
 * capturing logger checks that the token text never reaches the log.
 */
#include "ui/app/CWizardSetUp.h"

#include <mutex>
#include <string>
#include <vector>

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QSettings>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include "kernel/utils/Log.h"
#include "tests/ui/QtTestApp.h"
#include "tests/ui/app/TextFit.h"
#include "tests/ui/app/AppTestEnv.h"
#include "tests/ui/app/StubKernel.h"
#include "ui/app/DialogMessage.h"
#include "ui/kit/CQoButton.h"
#include "ui/kit/CQoEdit.h"
#include "ui/kit/CQoMessageBox.h"
#include "ui/kit/QoLook.h"

namespace {

// SetAccount counts calls and keeps the password even when it fails, and a failure leaves account
// unchanged.
class AccountKernel : public qn::test::StubKernel {
 public:
  std::string GetAccountName() override { return account; }
  qn::err_t SetAccount(const char* user, const char* password) override {
    ++set_calls;
    last_password = password;
    if (fail_set) return qn::ERR_GENERAL;
    account = user;
    return qn::ERR_SUCCESS;
  }
  std::string account;
  // Starts as "unset", so an empty value after a call shows that an empty password was passed.
  std::string last_password = "unset";
  int set_calls = 0;
  bool fail_set = false;
};

class CapturingLogger : public qn::ILogger {
 public:
  // Each message is appended with a newline under the mutex, which also guards all().
  void Log(int, const char*, int, const char*, int, const char* text, int length) override {
    std::lock_guard<std::mutex> lock(mutex_);
    all_.append(text, length).append("\n");
  }
  std::string all() {
    std::lock_guard<std::mutex> lock(mutex_);
    return all_;
  }

 private:
  std::mutex mutex_;
  std::string all_;
};

class WizardSetUpTest : public ::testing::Test {
 protected:
  void SetUp() override {
    qn::test::QtTestApp();
    // Each question is recorded and checked to be a yes/no box; tests change answer_ to steer the
    // reply.
    mirabel::SetDialogMessageHook([this](const QString& text, int style) {
      questions_ << text;
      EXPECT_EQ(CQoMessageBox::kStyleYesNo, style);
      return answer_;
    });
  }
  // The hook captures this fixture, so it is cleared before the fixture goes away.
  void TearDown() override { mirabel::SetDialogMessageHook(nullptr); }

  QString OptionsPath() const {
    return QString::fromStdString(env_ / "config/mirabel/mirabel.ini");
  }
  static void Show(CWizardSetUp* wizard) {
    wizard->show();
    // The wizard must be the active window before key clicks, or Enter and Escape would not reach
    // it.
    QApplication::setActiveWindow(wizard);
    ASSERT_TRUE(QTest::qWaitForWindowActive(wizard));
  }
  // Types |text| into the shown wizard's field the way a user does.
  static void Type(CWizardSetUp* wizard, const QString& text) {
    // The field is cleared first, so each call replaces the earlier text instead of adding to it.
    QLineEdit* line = wizard->GetTokenEdit()->GetLineEdit();
    line->setFocus();
    line->clear();
    QTest::keyClicks(line, text);
  }

  qn::test::AppTestEnv env_;  // the options file lives here
  QStringList questions_;
  int answer_ = CQoMessageBox::kIdNo;
};

TEST_F(WizardSetUpTest, TokenRules) {
  // Eight characters is the minimum and only ASCII letters and digits pass: accented letters and
  // full-width digits are refused, and "a b" is refused for its space although it is also too
  // short.
  struct Case {
    const char* token;
    CWizardSetUp::TokenCheck want;
  } cases[] = {
      {"abcd1234", CWizardSetUp::kTokenOk},
      {"ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789abcdefghijklmnopqrstuvwxyz", CWizardSetUp::kTokenOk},
      {"abc1234", CWizardSetUp::kTokenTooShort},
      {"", CWizardSetUp::kTokenTooShort},
      {"abcd 1234", CWizardSetUp::kTokenNotAlnum},
      {"abcd-1234", CWizardSetUp::kTokenNotAlnum},
      {"a b", CWizardSetUp::kTokenNotAlnum},  // characters are checked before the length
      {"abcdéfgh1", CWizardSetUp::kTokenNotAlnum},
      {"abcd１２３４", CWizardSetUp::kTokenNotAlnum},  // full-width digits
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.want, CWizardSetUp::CheckToken(QString::fromUtf8(c.token))) << c.token;
  }
}

TEST_F(WizardSetUpTest, NextShowsOneRedLineUntilTheTokenIsGood) {
  {
    // The options object is scoped so its value is written out before the wizard reads the file.
    QSettings options(OptionsPath(), QSettings::IniFormat);
    options.setValue("Setting/IsAutoUpdate", 0);
  }

  CWizardSetUp wizard;
  Show(&wizard);
  ASSERT_NE(nullptr, wizard.GetTokenEdit());
  EXPECT_EQ(QStringLiteral("Mirabel"), wizard.windowTitle());
  EXPECT_EQ(QSize(400, 210), wizard.size());

  // Enter with nothing typed.
  wizard.GetTokenEdit()->ShowPlaceholder(true);
  QTest::keyClick(&wizard, Qt::Key_Return);
  EXPECT_TRUE(wizard.isVisible());
  EXPECT_TRUE(wizard.GetTooShortText()->isVisibleTo(&wizard));
  EXPECT_FALSE(wizard.GetNotAlnumText()->isVisibleTo(&wizard));

  Type(&wizard, QStringLiteral("abc 12345"));
  QTest::keyClick(wizard.GetTokenEdit()->GetLineEdit(), Qt::Key_Return);
  EXPECT_TRUE(wizard.isVisible());
  EXPECT_FALSE(wizard.GetTooShortText()->isVisibleTo(&wizard));
  EXPECT_TRUE(wizard.GetNotAlnumText()->isVisibleTo(&wizard));
  // Both red lines sit in the same place, and only one is visible at a time.
  EXPECT_EQ(wizard.GetNotAlnumText()->geometry(), wizard.GetTooShortText()->geometry());
  // The red line shows whole, clear of the Next button.
  EXPECT_EQ("", qn::test::CutTexts(&wizard));

  Type(&wizard, QStringLiteral("abc1234"));
  QTest::mouseClick(wizard.GetNextButton(), Qt::LeftButton);
  EXPECT_TRUE(wizard.isVisible());
  EXPECT_TRUE(wizard.GetTooShortText()->isVisibleTo(&wizard));
  EXPECT_FALSE(wizard.GetNotAlnumText()->isVisibleTo(&wizard));
  // The token stays empty until a good one is accepted.
  EXPECT_TRUE(wizard.GetToken().isEmpty());

  Type(&wizard, QStringLiteral("abc12345"));
  QTest::keyClick(wizard.GetTokenEdit()->GetLineEdit(), Qt::Key_Return);
  // A good token closes the wizard with kIdOk and switches update checks on without asking any
  // question.
  EXPECT_FALSE(wizard.isVisible());
  EXPECT_EQ(qolook::kIdOk, wizard.result());
  EXPECT_EQ(QStringLiteral("abc12345"), wizard.GetToken());
  QSettings options(OptionsPath(), QSettings::IniFormat);
  EXPECT_EQ(1u, options.value("Setting/IsAutoUpdate").toUInt()) << "update checks switched on";
  EXPECT_TRUE(questions_.isEmpty());
}

TEST_F(WizardSetUpTest, TokenIsMaskedUnlessTheUserAsksToSeeIt) {
  CWizardSetUp wizard;
  Show(&wizard);
  Type(&wizard, QStringLiteral("secret123"));
  // The mask is a non-null character; ticking the box clears it and returns focus to the field,
  // and unticking restores the same character without changing the text.
  const QChar mask = wizard.GetTokenEdit()->GetPasswordChar();
  EXPECT_FALSE(mask.isNull());
  QTest::mouseClick(wizard.GetShowTokenBox(), Qt::LeftButton);
  EXPECT_TRUE(wizard.GetShowTokenBox()->isChecked());
  EXPECT_TRUE(wizard.GetTokenEdit()->GetPasswordChar().isNull());
  EXPECT_TRUE(wizard.GetTokenEdit()->GetLineEdit()->hasFocus());
  QTest::mouseClick(wizard.GetShowTokenBox(), Qt::LeftButton);
  EXPECT_EQ(mask, wizard.GetTokenEdit()->GetPasswordChar());
  EXPECT_EQ(QStringLiteral("secret123"), wizard.GetTokenEdit()->GetText());
}

TEST_F(WizardSetUpTest, CancelAsksAndOnlyNoKeepsTheWizard) {
  CWizardSetUp wizard;
  Show(&wizard);
  answer_ = CQoMessageBox::kIdNo;
  QTest::keyClick(&wizard, Qt::Key_Escape);
  EXPECT_TRUE(wizard.isVisible());
  ASSERT_EQ(1, questions_.size());
  EXPECT_EQ(QStringLiteral("Do you want to quit?"), questions_[0]);

  // An answer of kIdCancel, as when the question box is closed, also closes the wizard, and the
  // wizard's result is kIdCancel.
  answer_ = qolook::kIdCancel;  // the question box closed
  QTest::mouseClick(wizard.GetCloseButton(), Qt::LeftButton);
  EXPECT_FALSE(wizard.isVisible());
  EXPECT_EQ(qolook::kIdCancel, wizard.result());
}

// Answers the wizard once it runs modally: types |token| and goes on, or gives up.
QPointer<QTimer> AnswerWizardLater(const QString& token, bool give_up, int* shown) {
  // The timer fires every 5 ms until the active modal widget is a wizard with its token field
  // built; it then counts the showing, stops and deletes itself, and either rejects or fills in
  // the token and goes on. The QPointer becomes null once the timer is deleted.
  auto* timer = new QTimer;
  QObject::connect(timer, &QTimer::timeout, [=] {
    auto* wizard = qobject_cast<CWizardSetUp*>(QApplication::activeModalWidget());
    if (wizard == nullptr || wizard->GetTokenEdit() == nullptr) return;
    ++*shown;
    timer->stop();
    timer->deleteLater();
    if (give_up) {
      wizard->reject();
    } else {
      // The placeholder is turned off before the text is set, so the field holds the given token.
      wizard->GetTokenEdit()->ShowPlaceholder(false);
      wizard->GetTokenEdit()->SetText(token);
      wizard->OnNext();
    }
  });
  timer->start(5);
  return timer;
}

TEST_F(WizardSetUpTest, FirstStartStoresTheTokenAsTheAccountAndNeverLogsIt) {
  CapturingLogger logger;
  qn::SetLogger(&logger);
  {
    AccountKernel kernel;
    // With the kernel failing, SetAccount is still called once, with an empty password, and
    // AskAccount still returns true.
    kernel.fail_set = true;  // even a failure names no token
    int shown = 0;
    AnswerWizardLater(QStringLiteral("Tok3nTok3n"), false, &shown);
    EXPECT_TRUE(CWizardSetUp::AskAccount(&kernel));
    EXPECT_EQ(1, shown);
    EXPECT_EQ(1, kernel.set_calls);
    EXPECT_EQ("", kernel.last_password);
  }
  {
    AccountKernel kernel;
    int shown = 0;
    AnswerWizardLater(QStringLiteral("Tok3nTok3n"), false, &shown);
    EXPECT_TRUE(CWizardSetUp::AskAccount(&kernel));
    EXPECT_EQ("Tok3nTok3n", kernel.account);
  }
  qn::SetLogger(nullptr);
  // The log is read only after the logger is removed, and no line may contain the token.
  EXPECT_EQ(std::string::npos, logger.all().find("Tok3nTok3n")) << logger.all();
}

TEST_F(WizardSetUpTest, StoredAccountSkipsTheWizardAndGivingUpEndsTheStart) {
  struct Case {
    const char* stored;
    bool give_up;
    bool want_result;
    int want_shown;
    int want_set_calls;
  } cases[] = {
      {"abcdefgh", false, true, 0, 0},  // eight bytes: already set up
      {"abcdefg", false, true, 1, 1},   // seven: asked again
      {"", true, false, 1, 0},          // gave up: nothing stored
  };
  // Yes confirms any quit question that giving up raises.
  answer_ = CQoMessageBox::kIdYes;
  for (const Case& c : cases) {
    AccountKernel kernel;
    kernel.account = c.stored;
    int shown = 0;
    QPointer<QTimer> timer = AnswerWizardLater(QStringLiteral("Abcd1234"), c.give_up, &shown);
    EXPECT_EQ(c.want_result, CWizardSetUp::AskAccount(&kernel)) << c.stored;
    EXPECT_EQ(c.want_shown, shown) << c.stored;
    EXPECT_EQ(c.want_set_calls, kernel.set_calls) << c.stored;
    // A timer left waiting for a wizard that never came is dropped.
    delete timer.data();
  }
  // Without a kernel, AskAccount returns true.
  EXPECT_TRUE(CWizardSetUp::AskAccount(nullptr));
}

}  // namespace
