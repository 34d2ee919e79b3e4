// The feedback dialog: what reaches the kernel, and thanks only for feedback
// the kernel took.
#include "ui/app/CFeedBack.h"

#include <gtest/gtest.h>

#include <QPlainTextEdit>

#include "tests/ui/QtTestApp.h"
#include "tests/ui/app/TextFit.h"
#include "tests/ui/app/StubKernel.h"
#include "ui/app/UiUtils.h"
#include "ui/kit/CQoButton.h"
#include "ui/kit/CQoEdit.h"

namespace {

// Records the four arguments of each Feedback call in order, so a test can compare one sent row
// with {kind, version, message, contact}, and returns whatever `answer` holds, so the test picks
// success or a failure code.
class FeedbackKernel : public qn::test::StubKernel {
 public:
  qn::err_t Feedback(const std::string& kind, const std::string& version,
                     const std::string& message, const std::string& contact) override {
    // Index 3 of a row is the contact, which the second test reads.
    sent.push_back({kind, version, message, contact});
    return answer;
  }
  std::vector<std::vector<std::string>> sent;
  // Success by default, so a submit thanks the user and closes the dialog unless a test sets a
  // failure code.
  qn::err_t answer = qn::ERR_SUCCESS;
};

// What the user does: focus the field (its hint goes) and type.
void Type(CQoEdit* edit, const QString& text) {
  edit->ShowPlaceholder(false);
  edit->SetText(text);
}

class FeedBackTest : public ::testing::Test {
 protected:
  // Runs before any Open, so the application object exists before a dialog is built.
  void SetUp() override { qn::test::QtTestApp(); }
  std::unique_ptr<CFeedBack> Open() {
    auto dlg = std::make_unique<CFeedBack>(&kernel_);
    // Every message the dialog reports is appended here, so tests read the latest one with
    // messages_.back().
    dlg->SetMessageHook([this](const QString& m) { messages_.push_back(m); });
    dlg->show();
    // Each Open builds a new dialog, while kernel_ and messages_ persist across calls; the loop
    // test relies on this.
    return dlg;
  }
  FeedbackKernel kernel_;
  std::vector<QString> messages_;
};

TEST_F(FeedBackTest, EmptyMessageIsRefusedThenSentWithKindAndVersion) {
  auto dlg = Open();
  EXPECT_EQ(dlg->windowTitle(), "QoFeedBackDlg");
  dlg->submit()->click();
  EXPECT_TRUE(dlg->IsWarningShown());
  EXPECT_TRUE(kernel_.sent.empty());
  EXPECT_EQ("", qn::test::CutTexts(dlg.get()));

  // Only line breaks count as empty.
  Type(dlg->edit(CFeedBack::kIdMessage), "\n\n");
  dlg->submit()->click();
  EXPECT_TRUE(kernel_.sent.empty());

  // Kind 3 is sent as "Other" (see the row checked below) and changes the prompt.
  dlg->SelectKind(3);
  EXPECT_EQ(dlg->PromptText(), "Say what you want to say");
  Type(dlg->edit(CFeedBack::kIdMessage), "Works well");
  dlg->submit()->click();
  ASSERT_EQ(kernel_.sent.size(), 1u);
  // The version comes from GetProductVersionString, and the contact is empty because none was
  // typed.
  EXPECT_EQ(kernel_.sent[0], (std::vector<std::string>{
                                 "Other", mirabel::GetProductVersionString().toStdString(), "Works well", ""}));
  EXPECT_EQ(messages_.back(), "Summit successful. Thanks for your feedback");
  EXPECT_FALSE(dlg->isVisible());
}

TEST_F(FeedBackTest, ThanksOnlyWhenTheKernelTookIt) {
  const struct {
    qn::err_t answer;
    const char* said;
  } cases[] = {
      {qn::ERR_NOT_STARTUP, "Your feedback could not be sent. Please try again later"},
      {qn::ERR_REFUSED, "Your feedback could not be sent: no report host is set"},
  };
  for (const auto& c : cases) {
    // Set before Open and with sent cleared, so each case's row is its own at index 0; messages_
    // is not cleared, so back() is this case's message.
    kernel_.answer = c.answer;
    kernel_.sent.clear();
    auto dlg = Open();
    Type(dlg->edit(CFeedBack::kIdMessage), "A bug");
    Type(dlg->edit(CFeedBack::kIdContact), "me@example.invalid");
    dlg->submit()->click();
    ASSERT_EQ(kernel_.sent.size(), 1u);
    EXPECT_EQ(kernel_.sent[0][3], "me@example.invalid");
    EXPECT_EQ(messages_.back(), c.said);
    // A failed send keeps the dialog open with the typed text, so the user can submit again.
    EXPECT_TRUE(dlg->isVisible());
    EXPECT_EQ(dlg->edit(CFeedBack::kIdMessage)->GetText(), "A bug");
  }
}

}  // namespace
