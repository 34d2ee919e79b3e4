/*
 * Tests CQoTabCtrl by repainting it and asking a SkinTrace which skin image lies at a point,
 * rather than reading colours. The fixture builds a 700 x 80 strip with two 84 x 80 icon tabs from
 * x 266. Tab backgrounds use 2-pixel margins, and tab 0 is selected. The tests drive the mouse
 * through KitTest helpers and check hover, hit testing, selChanged, gaps, setter results on bad
 * input and dragging of a parent window.
 */
#include "ui/kit/CQoTabCtrl.h"

#include <gtest/gtest.h>

#include <QSignalSpy>

#include "KitTestUtil.h"
#include "SkinTrace.h"

namespace {

using namespace qn::test;

// The main window's strip: two icon tabs 84 x 80 from x 266, hover and
// selected backgrounds, tab 0 selected.
class TabCtrlTest : public KitTest {
 protected:
  void SetUp() override {
    tabs_.resize(700, 80);
    tabs_.AddTab(0);
    tabs_.AddTab(1);
    tabs_.SetItemSize(QSize(84, 80), QSize(217, 80));
    QMargins m(2, 2, 2, 2);
    tabs_.SetTabIcons(0, 430, 0, "PNG");
    tabs_.SetTabIcons(1, 538, 0, "PNG");
    // The order here is hover then selected: the checks below find 381 under a hovered tab and 380
    // under the selected one.
    tabs_.SetTabImages(0, 381, 380, "PNG", &m);
    // The origin shifts every tab: tab 0 starts at 266 and tab 1 at 266 + 84 = 350.
    tabs_.SetTabOrigin(266, 0);
    tabs_.SetCurSel(0);
    tabs_.show();
  }
  unsigned At(int x, int y) { return ImageAt(&tabs_, x, y); }
  CQoTabCtrl tabs_;
};

TEST_F(TabCtrlTest, LayoutIconsAndStateBackgrounds) {
  EXPECT_EQ(tabs_.GetTabRect(0), QRect(266, 0, 84, 80));
  EXPECT_EQ(tabs_.GetTabRect(1), QRect(350, 0, 84, 80));
  EXPECT_EQ(tabs_.GetTabRect(2), QRect());
  // The update rect runs from x 0 to the last tab's right edge, 350 + 84 = 434, so it also covers
  // the space left of the origin.
  EXPECT_EQ(tabs_.GetUpdateRect(), QRect(0, 0, 434, 80));
  EXPECT_EQ(At(266 + 42, 40), 430u);
  EXPECT_EQ(At(350 + 42, 40), 538u);
  EXPECT_EQ(At(266 + 3, 3), 380u);   // selected background
  EXPECT_NE(At(350 + 3, 3), 381u);   // no normal background
  MoveTo(&tabs_, QPoint(360, 10));
  EXPECT_EQ(tabs_.GetHovered(), 1);
  EXPECT_EQ(At(350 + 3, 3), 381u);
  MoveTo(&tabs_, QPoint(10, 10));
  EXPECT_EQ(tabs_.GetHovered(), -1);
  MoveTo(&tabs_, QPoint(360, 10));
  Leave(&tabs_);
  EXPECT_EQ(tabs_.GetHovered(), -1);
  // Right and bottom edges belong to the next tab (or none).
  EXPECT_EQ(tabs_.HitTest(QPoint(349, 79)), 0);
  EXPECT_EQ(tabs_.HitTest(QPoint(350, 0)), 1);
  // y 80 equals the strip's height, so it lies outside every tab.
  EXPECT_EQ(tabs_.HitTest(QPoint(300, 80)), -1);
  EXPECT_EQ(tabs_.HitTest(QPoint(265, 10)), -1);
}

TEST_F(TabCtrlTest, ClickNotifiesOnceAfterStoringTheSelection) {
  int seen = -2;
  // The slot reads GetCurSel, so seen == 1 shows that the new selection is stored before
  // selChanged is emitted.
  QObject::connect(&tabs_, &CQoTabCtrl::selChanged, [&] { seen = tabs_.GetCurSel(); });
  QSignalSpy spy(&tabs_, &CQoTabCtrl::selChanged);
  Press(&tabs_, QPoint(360, 10));
  Release(&tabs_, QPoint(360, 10));
  EXPECT_EQ(spy.count(), 1);
  EXPECT_EQ(seen, 1);
  EXPECT_EQ(At(350 + 3, 3), 380u);
  Press(&tabs_, QPoint(360, 10));  // already selected
  Press(&tabs_, QPoint(10, 10));   // empty strip
  EXPECT_EQ(spy.count(), 1);
  // Selecting from code changes the selection without emitting selChanged.
  tabs_.SetCurSel(0);
  EXPECT_EQ(spy.count(), 1);
  EXPECT_EQ(tabs_.GetCurSel(), 0);
}

TEST_F(TabCtrlTest, GapsSettersOutOfRangeAndIconResults) {
  // A 10-pixel gap after tab 0 moves tab 1 to 350 + 10 = 360. The calls that follow use indexes 5
  // and -1, which are out of range and expected to do nothing.
  tabs_.SetTabGap(0, 10);
  EXPECT_EQ(tabs_.GetTabRect(1), QRect(360, 0, 84, 80));
  tabs_.SetTabGap(5, 10);
  tabs_.SetTabText(-1, "x");
  EXPECT_FALSE(tabs_.SetTabIcons(2, 430, 0, "PNG"));
  // Icons are refused when no id is given or when the first names an image the skin lacks; the
  // second id alone is enough.
  EXPECT_FALSE(tabs_.SetTabIcons(0, 0, 0, "PNG"));
  EXPECT_FALSE(tabs_.SetTabIcons(0, 999, 430, "PNG"));
  EXPECT_TRUE(tabs_.SetTabIcons(0, 0, 430, "PNG"));
  EXPECT_FALSE(tabs_.SetTabImages(0, 381, 380, "PNG", nullptr));

  CQoTabCtrl empty;
  // With no tabs SetItemSize returns an empty size, while the update rect still takes its height
  // of 30 from the second size.
  EXPECT_EQ(empty.SetItemSize(QSize(10, 10), QSize(20, 30)), QSize());
  EXPECT_EQ(empty.GetUpdateRect().width(), 0);
  EXPECT_EQ(empty.GetUpdateRect().height(), 30);
  EXPECT_TRUE(empty.SetBackgroundImage(458, "PNG", nullptr));
  empty.resize(50, 34);
  EXPECT_EQ(ImageAt(&empty, 25, 17), 458u);
  EXPECT_EQ(empty.HitTest(QPoint(5, 5)), -1);
}

TEST_F(TabCtrlTest, PressAlsoDragsTheDragWindow) {
  QWidget window;
  window.move(100, 100);
  tabs_.setParent(&window);
  window.show();
  tabs_.SetDragWindow(&window);
  const QPoint start = window.pos();
  Press(&tabs_, QPoint(10, 10));
  DragTo(&tabs_, QPoint(30, 25));
  Release(&tabs_, QPoint(30, 25));
  EXPECT_EQ(window.pos(), start + QPoint(20, 15));
  // Hidden while the button is down: the drag ends.
  Press(&tabs_, QPoint(10, 10));
  tabs_.hide();
  tabs_.show();
  DragTo(&tabs_, QPoint(60, 60));
  EXPECT_EQ(window.pos(), start + QPoint(20, 15));
  Release(&tabs_, QPoint(60, 60));
  // Detached before window goes out of scope, since a parent deletes its children and tabs_
  // belongs to the fixture.
  tabs_.setParent(nullptr);
}

}  // namespace
