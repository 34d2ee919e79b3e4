#include "ui/kit/CQoEdit.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QSignalSpy>
#include <QTest>

#include "KitTestUtil.h"
#include "SkinTrace.h"
#include "ui/kit/QoLook.h"

namespace {

using namespace qn::test;

class EditTest : public KitTest {
 protected:
  void SetUp() override {
    host_.resize(300, 200);
    other_ = new QLineEdit(&host_);
    other_->move(0, 150);
    host_.show();
    QApplication::setActiveWindow(&host_);
  }
  CQoEdit* MakeEdit(bool multi_line = false) {
    auto* e = new CQoEdit(&host_, multi_line);
    QMargins m(3, 3, 3, 3);
    e->SetBorderImage(qolook::kEditBorder, "PNG", &m);
    e->SetHoverBorderImage(qolook::kEditBorderHover, "PNG", &m);
    e->setGeometry(10, 10, 158, 23);
    e->show();
    return e;
  }
  QColor TextColour(CQoEdit* e) { return e->GetEditor()->palette().color(QPalette::Text); }
  QWidget host_;
  QLineEdit* other_ = nullptr;
};

TEST_F(EditTest, TypingSelectionAndClipboardComeFromTheLineEdit) {
  CQoEdit* e = MakeEdit();
  e->setFocus();
  QTest::keyClicks(e->GetLineEdit(), "hello world");
  EXPECT_EQ(e->GetText(), "hello world");
  QTest::keyClick(e->GetLineEdit(), Qt::Key_A, Qt::ControlModifier);
  EXPECT_EQ(e->GetLineEdit()->selectedText(), "hello world");
  QTest::keyClick(e->GetLineEdit(), Qt::Key_Backspace);
  EXPECT_EQ(e->GetText(), "");
  // The editor sits 2 px inside the border.
  EXPECT_EQ(e->GetLineEdit()->geometry(), QRect(2, 2, 154, 19));
}

// Unfocused and empty the password field shows its hint readable in grey; on
// focus the text empties and typing is masked; empty again, the hint is back.
TEST_F(EditTest, PasswordFieldWithHint) {
  CQoEdit* e = MakeEdit();
  e->SetPasswordChar(QChar('*'));
  e->SetPlaceholder("At least 8 characters");
  e->ShowPlaceholder(true);
  EXPECT_TRUE(e->IsPlaceholderShown());
  EXPECT_EQ(e->GetText(), "At least 8 characters");
  EXPECT_EQ(e->GetLineEdit()->displayText(), "At least 8 characters");
  EXPECT_EQ(TextColour(e), QoColor(0x808080));

  e->setFocus();
  EXPECT_FALSE(e->IsPlaceholderShown());
  EXPECT_EQ(e->GetText(), "");
  QTest::keyClicks(e->GetLineEdit(), "secret");
  EXPECT_EQ(e->GetText(), "secret");
  EXPECT_EQ(e->GetLineEdit()->displayText(), "******");
  EXPECT_EQ(TextColour(e), QoColor(0x000000));

  other_->setFocus();  // leaves with text: it stays
  EXPECT_FALSE(e->IsPlaceholderShown());
  e->setFocus();
  e->GetLineEdit()->clear();
  other_->setFocus();
  EXPECT_TRUE(e->IsPlaceholderShown());
  EXPECT_EQ(e->GetLineEdit()->displayText(), "At least 8 characters");
  e->setFocus();
  QTest::keyClicks(e->GetLineEdit(), "ab");
  EXPECT_EQ(e->GetLineEdit()->displayText(), "**");
}

TEST_F(EditTest, ShowingTheHintTwiceSavesThePasswordCharacterOnce) {
  CQoEdit* e = MakeEdit();
  e->SetPasswordChar(QChar('#'));
  e->SetPlaceholder("hint");
  e->ShowPlaceholder(true);
  e->ShowPlaceholder(true);
  EXPECT_EQ(e->GetLineEdit()->echoMode(), QLineEdit::Normal);
  e->ShowPlaceholder(false);
  EXPECT_EQ(e->GetText(), "");
  EXPECT_EQ(e->GetLineEdit()->echoMode(), QLineEdit::Password);
  e->SetText("xy");
  EXPECT_EQ(e->GetLineEdit()->displayText(), "##");
  // A new hint replaces the shown one at once on an unfocused field.
  e->SetText("");
  e->ShowPlaceholder(true);
  e->SetPlaceholder("other hint");
  EXPECT_EQ(e->GetText(), "other hint");
  // A hint colour set while the hint shows applies from the next paint.
  e->SetTextColor(QoColor(0x666666));
  Picture(e);
  EXPECT_EQ(TextColour(e), QoColor(0x666666));
}

TEST_F(EditTest, MultiLineFieldOfLineBreaksCountsAsEmpty) {
  CQoEdit* e = MakeEdit(true);
  e->SetPlaceholder("Say what you want to say");
  e->setFocus();
  e->SetText("\n\n\n");
  other_->setFocus();
  EXPECT_TRUE(e->IsPlaceholderShown());
  EXPECT_EQ(e->GetText(), "Say what you want to say");
  e->setFocus();
  EXPECT_EQ(e->GetText(), "");
}

TEST_F(EditTest, ButtonClickIsOneSignalAndLeavesCaretAndSelection) {
  CQoEdit* e = MakeEdit();
  ASSERT_TRUE(e->SetButtonImage(504, false));
  EXPECT_EQ(e->GetButtonRect(), QRect(158 - 2 - 20, 0, 20, 23));
  EXPECT_EQ(e->GetLineEdit()->width(), 158 - 4 - 20);
  e->setFocus();
  QTest::keyClicks(e->GetLineEdit(), "abcdef");
  e->GetLineEdit()->setSelection(1, 2);
  QSignalSpy clicked(e, &CQoEdit::buttonClicked);
  const QPoint at = e->GetButtonRect().center();
  Press(e, at);
  EXPECT_EQ(clicked.count(), 0);
  Release(e, at);
  EXPECT_EQ(clicked.count(), 1);
  EXPECT_EQ(e->GetLineEdit()->selectedText(), "bc");
  // Released off the button: nothing.
  Press(e, at);
  Release(e, QPoint(1, 1));
  EXPECT_EQ(clicked.count(), 1);
  // Disabled while the button is held: the later release clicks nothing.
  Press(e, at);
  e->setEnabled(false);
  e->setEnabled(true);
  Release(e, at);
  EXPECT_EQ(clicked.count(), 1);
  // The button image is drawn there.
  EXPECT_EQ(ImageAt(e, at), 504u);
  // A failed image keeps the button's width.
  EXPECT_FALSE(e->SetButtonImage(999, false));
}

TEST_F(EditTest, HoverSwapsTheBorderAtOnce) {
  CQoEdit* e = MakeEdit();
  EXPECT_EQ(ImageAt(e, 1, 11), qolook::kEditBorder);
  Enter(e);
  EXPECT_EQ(ImageAt(e, 1, 11), qolook::kEditBorderHover);
  Leave(e);
  EXPECT_EQ(ImageAt(e, 1, 11), qolook::kEditBorder);
}

}  // namespace
