/*
 * Checks a message box widget from outside. It covers how the box's height follows the wrapped
 * message up to the available screen height, where each button style puts its buttons, and which
 * code DoModal returns for each click or key. It also covers how the not-remind check box reads
 * back, what the box paints and which bands drag it. Each test builds its own box and shows it
 * before reading any geometry. The answer test queues its action on a zero-delay timer, so the
 * action runs inside the modal loop that DoModal starts.
 */
#include "ui/kit/CQoMessageBox.h"

#include <gtest/gtest.h>

#include <QScreen>
#include <functional>
#include <QTest>
#include <QTimer>
#include <QWheelEvent>

#include "KitTestUtil.h"
#include "SkinTrace.h"
#include "ui/kit/CQoButton.h"
#include "ui/kit/CSkinCache.h"
#include "ui/kit/QoLook.h"

namespace {

using namespace qn::test;

class MessageBoxTest : public KitTest {};

// Builds n distinct space-separated words, e.g. n = 3 gives "word0 word1 word2". trimmed drops the
// last trailing space, and n = 0 gives an empty string.
QString Words(int n) {
  QString s;
  for (int i = 0; i < n; ++i) s += QString("word%1 ").arg(i);
  return s.trimmed();
}

TEST_F(MessageBoxTest, OneLineKeepsTheSmallBoxAndLongTextGrowsIt) {
  // The message is short enough to fit the 340 by 150 box. The empty title is expected to read
  // back as a default, while windowTitle is a fixed value whatever the message is.
  CQoMessageBox one("Sync created.", "", CQoMessageBox::kStyleOk);
  one.show();
  EXPECT_EQ(one.size(), QSize(340, 150));
  EXPECT_EQ(one.GetTitle(), "Info");
  EXPECT_EQ(one.windowTitle(), "QoMessageBox");
  EXPECT_FALSE(one.GetScrollBar().IsVisible());

  CQoMessageBox many(Words(120), "Title", CQoMessageBox::kStyleOk);
  many.show();
  const QRect text = many.GetMessageRect();
  // At a width of 340, 120 words must wrap to more than 11 lines of the normal font, so the box
  // has to grow past its one-line height.
  ASSERT_GT(text.height(), 11 * QFontMetrics(CSkinCache::GetInstance().NormalFont()).height());
  EXPECT_EQ(many.width(), 340);
  // The text ends 50 px above the bottom edge.
  EXPECT_EQ(many.height(), text.y() + text.height() + 50);
  EXPECT_FALSE(many.GetScrollBar().IsVisible());
  // The buttons follow the bottom edge.
  EXPECT_EQ(many.GetOkButton()->geometry(), QRect(340 - 96, many.height() - 40, 80, 28));
}

// Text taller than the screen: the box stops at the screen's height and the
// message scrolls.
TEST_F(MessageBoxTest, GrowsOnlyToTheScreensHeightThenScrolls) {
  // 5000 words wrap far past any screen height, forcing the height limit.
  CQoMessageBox huge(Words(5000), "", CQoMessageBox::kStyleOk);
  huge.show();
  const int limit = huge.screen()->availableGeometry().height();
  EXPECT_EQ(huge.height(), limit);
  const CQoScrollBarEx& bar = huge.GetScrollBar();
  ASSERT_TRUE(bar.IsVisible());
  // The visible text area is the box height minus 50 below and 55 above, so the range equals how
  // far the message overhangs that area.
  EXPECT_EQ(bar.GetRange(), huge.GetMessageRect().height() - (limit - 50 - 55));
  // One wheel notch down (delta -120) moves the bar from 0 to 40.
  QWheelEvent down(QPointF(150, 100), huge.mapToGlobal(QPointF(150, 100)), QPoint(), QPoint(0, -120),
                   Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
  QApplication::sendEvent(&huge, &down);
  EXPECT_EQ(bar.GetPos(), 40);
  // A press on the bar's lower arrow scrolls a line.
  const QRect arrow = bar.GetSecondArrowRect();
  // The line step from the arrow adds 24 to the 40 from the wheel, giving 64.
  Press(&huge, arrow.center());
  Release(&huge, arrow.center());
  EXPECT_EQ(bar.GetPos(), 64);
}

TEST_F(MessageBoxTest, ButtonStylesPlaceTheirButtons) {
  {
    CQoMessageBox box("m", "", CQoMessageBox::kStyleOk);
    box.show();
    EXPECT_TRUE(box.GetOkButton()->isVisible());
    EXPECT_FALSE(box.GetYesButton()->isVisible());
    EXPECT_FALSE(box.GetNoButton()->isVisible());
    EXPECT_FALSE(box.GetNotRemindBox()->isVisible());
    // With one button, OK takes the rightmost slot: x 244 = 340 - 96 and y 110 = 150 - 40. The
    // close button is 24 px square in the top-right corner, 1 px down.
    EXPECT_EQ(box.GetOkButton()->geometry(), QRect(244, 110, 80, 28));
    EXPECT_EQ(box.GetCloseButton()->geometry(), QRect(340 - 24, 1, 24, 24));
  }
  {
    // With the bool argument true, the not-remind box shows at the bottom left. Yes sits one 96 px
    // slot left of No (244 - 96 = 148).
    CQoMessageBox box("m", true, "", CQoMessageBox::kStyleYesNo);
    box.show();
    EXPECT_FALSE(box.GetOkButton()->isVisible());
    EXPECT_EQ(box.GetYesButton()->geometry(), QRect(148, 110, 80, 28));
    EXPECT_EQ(box.GetNoButton()->geometry(), QRect(244, 110, 80, 28));
    EXPECT_TRUE(box.GetNotRemindBox()->isVisible());
    EXPECT_EQ(box.GetNotRemindBox()->geometry(), QRect(10, 125, 80, 16));
  }
  {
    // Style 2 shows no command button at all, only the close button.
    CQoMessageBox box("m", "", 2);
    box.show();
    EXPECT_FALSE(box.GetOkButton()->isVisible());
    EXPECT_FALSE(box.GetYesButton()->isVisible());
    EXPECT_FALSE(box.GetNoButton()->isVisible());
    EXPECT_TRUE(box.GetCloseButton()->isVisible());
  }
}

TEST_F(MessageBoxTest, AnswerCodes) {
  // Each case pairs a style with an action and the code DoModal must return once that action has
  // run.
  struct Case {
    int style;
    std::function<void(CQoMessageBox&)> act;
    int answer;
  } cases[] = {
      {0, [](CQoMessageBox& b) { b.GetOkButton()->click(); }, 1086},
      {1, [](CQoMessageBox& b) { b.GetYesButton()->click(); }, 1001},
      {1, [](CQoMessageBox& b) { b.GetNoButton()->click(); }, 1012},
      {1, [](CQoMessageBox& b) { b.GetCloseButton()->click(); }, 2},
      {2, [](CQoMessageBox& b) { QTest::keyClick(&b, Qt::Key_Escape); }, 2},
      // Enter with the focus on no command button is OK (1), not 1086.
      {0, [](CQoMessageBox& b) { b.setFocus(); QTest::keyClick(&b, Qt::Key_Return); }, 1},
      {0, [](CQoMessageBox& b) { b.GetOkButton()->setFocus(); QTest::keyClick(b.GetOkButton(), Qt::Key_Return); }, 1086},
      // Enter on the check box is OK too, and does not tick it.
      {0, [](CQoMessageBox& b) {
         b.GetNotRemindBox()->setFocus();
         QTest::keyClick(b.GetNotRemindBox(), Qt::Key_Return);
         EXPECT_FALSE(b.IsNotRemind());
       }, 1},
  };
  for (const Case& c : cases) {
    CQoMessageBox box("Delete the sync?", true, "", c.style);
    // The zero-delay timer fires only after DoModal's event loop is running, so each action
    // reaches a box that is shown and modal.
    QTimer::singleShot(0, &box, [&] { c.act(box); });
    EXPECT_EQ(box.DoModal(), c.answer);
  }
}

TEST_F(MessageBoxTest, NotRemindFollowsTheClicks) {
  // The box is ticked after an odd number of clicks only: 0 and 2 clicks read false, 1 reads true,
  // even when the close button ends the box.
  for (int clicks : {0, 1, 2}) {
    CQoMessageBox box("m", true, "", CQoMessageBox::kStyleOk);
    box.show();
    for (int i = 0; i < clicks; ++i) box.GetNotRemindBox()->click();
    box.GetCloseButton()->click();
    EXPECT_EQ(box.IsNotRemind(), clicks == 1) << clicks;
  }
  // Enter reads the box as well.
  CQoMessageBox box("m", true, "", CQoMessageBox::kStyleOk);
  box.show();
  box.GetNotRemindBox()->click();
  // With focus on the dialog itself, Return accepts with code 1, as in the answer table, and the
  // tick set before is kept.
  box.setFocus();
  QTest::keyClick(&box, Qt::Key_Return);
  EXPECT_EQ(box.result(), 1);
  EXPECT_TRUE(box.IsNotRemind());
}

TEST_F(MessageBoxTest, PaintsBandIconsAndBorder) {
  CQoMessageBox box("m", "Feedback", CQoMessageBox::kStyleOk);
  box.show();
  SkinTrace trace;
  QImage pic = Picture(&box);
  // The trace names the image id drawn at a point; three points are checked against their expected
  // ids. Pixels on the left, right and bottom edges must have the border colour.
  EXPECT_EQ(trace.IdAt(&box, {20, 15}), 344u);
  EXPECT_EQ(trace.IdAt(&box, {43, 68}), 324u);
  EXPECT_EQ(trace.IdAt(&box, {200, 27}), 458u);
  EXPECT_EQ(pic.pixel(0, 100), QoColor(qolook::kMessageBorder).rgb());
  EXPECT_EQ(pic.pixel(339, 100), QoColor(qolook::kMessageBorder).rgb());
  EXPECT_EQ(pic.pixel(150, 149), QoColor(qolook::kMessageBorder).rgb());
}

TEST_F(MessageBoxTest, DragsByTheTopAndBottomBands) {
  CQoMessageBox box("m", "", 2);
  box.move(50, 50);
  box.show();
  const QPoint start = box.pos();
  // A press at y 20 is in the top band, so the box follows the pointer's motion of (10, 5).
  Press(&box, QPoint(100, 20));
  DragTo(&box, QPoint(110, 25));
  Release(&box, QPoint(110, 25));
  EXPECT_EQ(box.pos(), start + QPoint(10, 5));
  // y 130 is in the bottom band of the 150 px box, so moving left by 10 brings x back to its start
  // while y keeps the earlier 5.
  Press(&box, QPoint(100, 130));
  DragTo(&box, QPoint(90, 130));
  Release(&box, QPoint(90, 130));
  EXPECT_EQ(box.pos(), start + QPoint(0, 5));
  // y 70 lies between the two bands, so this drag leaves the position unchanged.
  Press(&box, QPoint(100, 70));
  DragTo(&box, QPoint(150, 90));
  Release(&box, QPoint(150, 90));
  EXPECT_EQ(box.pos(), start + QPoint(0, 5));
}

}  // namespace
