/*
 * Tests two skinned list widgets: a device list grouped under captions, and a history list with a
 * header. Each fixture sizes its list and sets the row heights in SetUp. Fill then inserts rows
 * through the public insert and set calls, checking the value each insert returns. The checks read
 * layout numbers, the scroll range and the content offset. They also inspect offscreen pictures,
 * both by the trace's image ids and by whether any non-white pixel falls inside a region.
 */
#include <gtest/gtest.h>

#include <QWheelEvent>

#include "KitTestUtil.h"
#include "SkinTrace.h"
#include "ui/kit/CQoListHistory.h"
#include "ui/kit/CQoListNearBy.h"
#include "ui/kit/CSkinCache.h"

namespace {

using namespace qn::test;

const QRgb kWhite = qRgb(255, 255, 255);

// Whether any pixel of |area| is not white.
bool HasInk(const QImage& img, const QRect& area) {
  // Both loops include bottom and right, so the whole rectangle is scanned. An empty QRect has
  // bottom below top, so the scan reads nothing and returns false.
  for (int y = area.top(); y <= area.bottom(); ++y) {
    for (int x = area.left(); x <= area.right(); ++x) {
      if (img.pixel(x, y) != kWhite) return true;
    }
  }
  return false;
}

// A negative delta is a downward notch; both lists answer it by making their content offset more
// negative.
void Wheel(QWidget* w, int delta) {
  QWheelEvent e(QPointF(50, 50), QPointF(50, 50), QPoint(), QPoint(0, delta), Qt::NoButton,
                Qt::NoModifier, Qt::NoScrollPhase, false);
  QApplication::sendEvent(w, &e);
}

class NearByTest : public KitTest {
 protected:
  void SetUp() override {
    list_.resize(650, 300);
    list_.SetRowHeight(40);
    list_.SetGroupRowHeight(40);
  }
  void Fill(int mine, int others) {
    // InsertGroup returns the index it used, so groups go in at 0 and then 1.
    ASSERT_EQ(list_.InsertGroup(0), 0);
    ASSERT_EQ(list_.InsertGroup(1), 1);
    list_.SetGroupText(0, "My Devices");
    list_.SetGroupText(1, "Other Devices");
    for (int g = 0; g < 2; ++g) {
      for (int i = 0; i < (g == 0 ? mine : others); ++i) {
        // InsertDevice returns a positive value on success and -1 when it refuses the position.
        ASSERT_GT(list_.InsertDevice(g, i), 0);
        list_.SetDeviceName(g, i, QString("device %1").arg(i));
        list_.SetDeviceIp(g, i, "192.168.1.20");
        list_.SetDevicePort(g, i, "9527");
        list_.SetDeviceIcon(g, i, 533, "PNG");
      }
    }
  }
  CQoListNearBy list_;
};

TEST_F(NearByTest, GroupsLayoutAndRange) {
  Fill(3, 5);
  EXPECT_EQ(list_.GetDeviceCount(), 8);
  // Two captions plus eight devices, each 40 px high, make 400 px of content. On the 300 px list
  // this leaves a range of 100.
  EXPECT_EQ(list_.ContentHeight(), 400);
  // Row id -1 addresses a group's caption. Group 1's caption follows caption 0 and three devices,
  // so its top is 4 * 40 = 160. Its device 4 is five rows further down, at 360.
  EXPECT_EQ(list_.GetRowRect(1, -1).top(), 4 * 40);  // the second caption after 3 rows
  EXPECT_EQ(list_.GetRowRect(1, 4).top(), 9 * 40);
  list_.show();
  SkinTrace trace;
  const QImage img = Picture(&list_);
  EXPECT_TRUE(list_.GetScrollBar().IsVisible());
  EXPECT_EQ(list_.GetScrollBar().GetRange(), 100);
  EXPECT_EQ(trace.IdAt(&list_, {48 + 16, 60}), 533u);       // first device's icon
  // A grey caption rule must still be drawn at x 395, just left of the IP column title.
  EXPECT_EQ(img.pixel(395, 20), qRgb(0x9F, 0x9F, 0x9F));  // caption rule up to x 400
  EXPECT_TRUE(HasInk(img, QRect(409, 10, 12, 20)));       // "IP"
  EXPECT_TRUE(HasInk(img, QRect(510, 10, 20, 20)));       // "Port"
  EXPECT_TRUE(HasInk(img, QRect(510, 45, 60, 30)));       // a port
  // One notch moves 100 px, which reaches the end of the range at once, so a second notch stays
  // clamped.
  Wheel(&list_, -120);
  EXPECT_EQ(list_.GetContentOffset(), -100);
  Wheel(&list_, -120);
  EXPECT_EQ(list_.GetContentOffset(), -100);  // clamped at the end
  // DeleteAll resets the offset and releases every device icon, bringing the cache's count for
  // image 533 back to zero.
  list_.DeleteAll();
  EXPECT_EQ(list_.GetContentOffset(), 0);
  EXPECT_EQ(CSkinCache::GetInstance().GetRefCount(533, "PNG"), 0);
}

TEST_F(NearByTest, InsertsAreChecked) {
  // A device needs an existing group, and a group index past the current group count is refused.
  EXPECT_EQ(list_.InsertDevice(0, 0), -1);  // no group yet
  EXPECT_EQ(list_.InsertGroup(3), -1);
  ASSERT_EQ(list_.InsertGroup(0), 0);
  EXPECT_EQ(list_.InsertDevice(0, 1), -1);  // row id past the row count
  EXPECT_EQ(list_.InsertDevice(-1, 0), -1);
  EXPECT_EQ(list_.InsertDevice(0, 0), 1);
  EXPECT_EQ(list_.InsertDevice(0, 1), 2);
  EXPECT_EQ(list_.GetDeviceCount(), 2);
  // Setters aimed at a missing row change nothing, and SetDeviceIcon reports a missing group by
  // returning false.
  list_.SetDeviceName(0, 5, "nobody");  // ignored
  EXPECT_FALSE(list_.SetDeviceIcon(2, 0, 533, "PNG"));
}

TEST_F(NearByTest, EmptyListIsWhiteWithoutBarAndLongNamesStopAtTheAddress) {
  list_.show();
  QImage img = Picture(&list_);
  // With no rows, the whole picture is white and the bar stays hidden.
  EXPECT_FALSE(HasInk(img, img.rect()));
  EXPECT_FALSE(list_.GetScrollBar().IsVisible());
  ASSERT_EQ(list_.InsertGroup(0), 0);
  ASSERT_GT(list_.InsertDevice(0, 0), 0);
  list_.SetDeviceName(0, 0, QString(200, QChar('W')));
  img = Picture(&list_);
  // No icon: the name starts at 48 + 35 and is cut before the address at 83 + 288.
  EXPECT_TRUE(HasInk(img, QRect(83, 45, 20, 30)));
  EXPECT_TRUE(HasInk(img, QRect(340, 45, 30, 30)));
  // From the address column at x 371 to the 8 px right margin nothing is drawn. This device has no
  // address or port set, and its name is cut before that column.
  EXPECT_FALSE(HasInk(img, QRect(83 + 288, 41, 650 - 8 - 83 - 288, 38)));
}

class HistoryTest : public KitTest {
 protected:
  void SetUp() override {
    list_.resize(500, 300);
    list_.SetColumnTitles("Time", "Events");
    const QMargins m(2, 2, 2, 2);
    // The hover image must load with its 2 px margins for the hover checks below.
    ASSERT_TRUE(list_.SetHoverImage(247, "PNG", &m));
    list_.SetRowHeight(40);
  }
  void Fill(int n) {
    for (int i = 0; i < n; ++i) {
      ASSERT_EQ(list_.InsertRow(i), i);
      list_.SetRowText(i, "now", QString("Add File f%1 by laptop").arg(i));
    }
  }
  CQoListHistory list_;
};

TEST_F(HistoryTest, RangeAndTheEndOfTheContent) {
  Fill(10);
  // Row id 20 is past the ten existing rows, so the insert is refused.
  EXPECT_EQ(list_.InsertRow(20), -1);
  list_.show();
  Picture(&list_);
  // A 25 px header plus ten 40 px rows gives 425. The 275 px body under the header leaves a range
  // of 125, and the bar runs 8 px wide beside the body.
  EXPECT_EQ(list_.ContentHeight(), 425);
  EXPECT_EQ(list_.GetScrollBar().GetRange(), 125);
  EXPECT_EQ(list_.GetScrollBar().GetRect(), QRect(492, 25, 8, 275));
  // Three notches go past the range, so the offset stops at -125 and row 9 ends at 25 + 360 - 125
  // + 40 = 300.
  for (int i = 0; i < 3; ++i) Wheel(&list_, -120);
  const QRect last = list_.GetRowRect(9);
  EXPECT_EQ(last.top() + last.height(), 300);
  list_.DeleteAllRows();
  EXPECT_EQ(list_.GetContentOffset(), 0);
}

TEST_F(HistoryTest, HoverRowAndTheHeaderAboveScrolledRows) {
  Fill(10);
  list_.show();
  Picture(&list_);
  // y 85 falls in row 1, because the header ends at 25 and row 0 covers 25 to 64.
  MoveTo(&list_, QPoint(300, 25 + 40 + 20));
  EXPECT_FALSE(list_.GetRow(0)->hover);
  EXPECT_TRUE(list_.GetRow(1)->hover);
  SkinTrace trace;
  QImage img = Picture(&list_);
  EXPECT_EQ(trace.IdAt(&list_, {300, 25 + 40 + 20}), 247u);
  // The hover image is drawn only over the hovered row, so a point in row 0 at y 45 stays white.
  EXPECT_EQ(img.pixel(300, 25 + 20), kWhite);
  MoveTo(&list_, QPoint(300, 25 + 80 + 20));
  EXPECT_FALSE(list_.GetRow(1)->hover);
  EXPECT_TRUE(list_.GetRow(2)->hover);
  Leave(&list_);
  EXPECT_FALSE(list_.GetRow(2)->hover);
  // After the pointer leaves, no hover image remains where row 2 was.
  EXPECT_NE(ImageAt(&list_, 300, 25 + 80 + 20), 247u);
  // Scrolled by 20: row 0 lies half under the header, which stays on top.
  Wheel(&list_, -120);
  // A notch down and then a notch up return the offset to 0, so the next scroll starts from the
  // top.
  Wheel(&list_, 120);
  ASSERT_EQ(list_.GetContentOffset(), 0);
  // Scrolled by 20, row 0 spans y 5 to 44, so y 30 hovers it. The header still paints over y 10,
  // which stays white.
  list_.ScrollBy(20);
  MoveTo(&list_, QPoint(300, 30));
  EXPECT_TRUE(list_.GetRow(0)->hover);
  trace.Clear();
  img = Picture(&list_);
  EXPECT_EQ(trace.IdAt(&list_, {300, 30}), 247u);
  EXPECT_EQ(img.pixel(300, 10), kWhite);
  EXPECT_TRUE(HasInk(img, QRect(20, 0, 40, 25)));  // the first title
}

TEST_F(HistoryTest, EmptyListShowsOnlyTheHeader) {
  list_.show();
  const QImage img = Picture(&list_);
  EXPECT_FALSE(list_.GetScrollBar().IsVisible());
  EXPECT_TRUE(HasInk(img, QRect(150, 0, 60, 25)));  // "Events"
  EXPECT_FALSE(HasInk(img, QRect(0, 25, 500, 275)));
  // A set call on a row that does not exist neither creates the row nor changes the count.
  list_.SetRowText(0, "now", "nothing");  // no such row: ignored
  EXPECT_EQ(list_.GetRowCount(), 0);
}

}  // namespace
