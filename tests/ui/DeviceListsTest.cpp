/*
 * Tests CQoListDevice and CQoListShareDevice, painted lists that tell their parent about clicks by
 * posting CQoListEvent. Recorder stands in for that parent and keeps each event it receives. The
 * fixtures build groups and rows, paint once so hot spots get their rectangles, and then press,
 * release or move at offsets inside row rectangles. They compare the messages posted, row and
 * hover state, cursor shape, the skin ids drawn, and the scroll ranges.
 */
#include <gtest/gtest.h>

#include <vector>

#include <QCoreApplication>
#include <QWheelEvent>

#include "KitTestUtil.h"
#include "SkinTrace.h"
#include "ui/kit/CQoListDevice.h"
#include "ui/kit/CQoListEvent.h"
#include "ui/kit/CQoListShareDevice.h"
#include "ui/kit/CSkinCache.h"

namespace {

using namespace qn::test;

// A parent dialog that keeps what its list posts.
class Recorder : public QWidget {
 public:
  // Equality covers all four fields, so a whole vector of expected messages can be compared with
  // EXPECT_EQ.
  struct Message {
    int code, device_id, row;
    QPoint anchor;
    bool operator==(const Message& o) const {
      return code == o.code && device_id == o.device_id && row == o.row && anchor == o.anchor;
    }
  };
  // sendPostedEvents delivers this widget's queued list events right away, so messages posted
  // during a click are seen without an event loop. The swap hands them over and leaves the store
  // empty for the next call.
  std::vector<Message> Take() {
    QCoreApplication::sendPostedEvents(this, CQoListEvent::EventType());
    std::vector<Message> out;
    out.swap(got_);
    return out;
  }

 protected:
  // List events are consumed, by returning true, and stored. All other events go to QWidget as
  // usual.
  bool event(QEvent* e) override {
    if (e->type() == CQoListEvent::EventType()) {
      auto* m = static_cast<CQoListEvent*>(e);
      got_.push_back({m->GetCode(), m->GetDeviceId(), m->GetRow(), m->GetAnchor()});
      return true;
    }
    return QWidget::event(e);
  }

 private:
  std::vector<Message> got_;
};

void Click(QWidget* w, QPoint pt) {
  Press(w, pt);
  Release(w, pt);
}

// The management dialog's list: "My devices" with 2 rows, "Other devices"
// with 3, device ids beyond 16 bits.
class DeviceListTest : public KitTest {
 protected:
  void SetUp() override {
    parent_.resize(700, 400);
    // Created with new and parented to parent_, so parent_ deletes it.
    list_ = new CQoListDevice(&parent_);
    list_->setGeometry(0, 0, 700, 400);
    list_->SetRowHeight(40);
    list_->SetStateImages(533, 535, "PNG");
    list_->SetArrowImage(453, "PNG");
    list_->SetDisconnectImages(168, 333, "PNG");
    list_->SetDeleteImages(403, 402, "PNG");
    list_->SetFolderIcon(328, "PNG");
    list_->SetFolderCaption("Folder info");
    list_->SetFolderInfo("Name: Docs", "Creator: laptop", "Local: /home/u/Docs", "ReadWrite");
    list_->SetManageable(true);
    // InsertGroup returns the new group's index. An index past the current count (5) or below 0 is
    // refused with -1, and InsertDevice does the same for a missing group or a negative row.
    ASSERT_EQ(list_->InsertGroup(0), 0);
    ASSERT_EQ(list_->InsertGroup(1), 1);
    EXPECT_EQ(list_->InsertGroup(5), -1);
    EXPECT_EQ(list_->InsertGroup(-1), -1);
    list_->SetGroupText(0, "My devices");
    list_->SetGroupText(1, "Other devices");
    for (int i = 0; i < 2; ++i) {
      ASSERT_EQ(list_->InsertDevice(0, i), i);
      list_->SetDeviceName(0, i, QString("mine %1").arg(i));
      list_->SetDeviceId(0, i, 100 + i);
      // Only the own devices get state 0. The other group's rows keep the state a new row starts
      // with, which shows as the second state image.
      list_->SetDeviceState(0, i, 0);
    }
    for (int i = 0; i < 3; ++i) {
      ASSERT_EQ(list_->InsertDevice(1, i), i);
      list_->SetDeviceName(1, i, QString("other %1").arg(i));
      list_->SetDevicePermission(1, i, "ReadWrite");
      list_->SetDeviceId(1, i, kIds[i]);
    }
    EXPECT_EQ(list_->InsertDevice(2, 0), -1);
    EXPECT_EQ(list_->InsertDevice(0, -1), -1);
    parent_.show();
    Picture(list_);  // one paint lays out the hot spots
  }
  // All three ids are above 65535, so a message carrying only 16 bits would not match.
  static constexpr int kIds[3] = {70001, 65536 + 2, 0x12345};
  Recorder parent_;
  CQoListDevice* list_ = nullptr;
};

TEST_F(DeviceListTest, ReleasesPostTheirMessagesWithWholeDeviceIds) {
  using M = Recorder::Message;
  const QRect third = list_->GetRowRect(1, 2);
  // Above it: a caption and 2 rows of group 0, a caption and 2 rows of group 1.
  ASSERT_EQ(third, QRect(0, 110 + 6 * 40, 700, 40));
  const QRect first_group = list_->GetRowRect(0, 1);
  const QRect own = list_->GetPermissionHotSpot();
  ASSERT_TRUE(own.isValid());
  const QRect del = list_->GetDeleteHotSpot();
  ASSERT_TRUE(del.isValid());
  // The top is 110 + 6 * 40 = 350, so bottom is 390. A permission message is anchored there, 350
  // px in from the row's left edge.
  const int bottom = third.top() + third.height();
  // Click offsets are relative to the row: 520 hits disconnect, 400 hits permission, and 470 and
  // 100 hit neither. Rows of the first group report nothing anywhere.
  struct Case {
    const char* what;
    QPoint pt;
    std::vector<M> expect;
  } cases[] = {
      {"disconnect of the third other device", third.topLeft() + QPoint(520, 20),
       {{CQoListEvent::kDisconnect, 0x12345, 2, QPoint()}}},
      {"its permission", third.topLeft() + QPoint(400, 20),
       {{CQoListEvent::kPermission, 0x12345, 2, QPoint(third.left() + 350, bottom)}}},
      {"between the hot spots", third.topLeft() + QPoint(470, 20), {}},
      {"the name", third.topLeft() + QPoint(100, 20), {}},
      {"first group rows have no hot spots", first_group.topLeft() + QPoint(400, 20), {}},
      {"first group, disconnect place", first_group.topLeft() + QPoint(520, 20), {}},
      {"delete sync", del.center(), {{CQoListEvent::kDeleteSync, 0, 0, QPoint()}}},
      {"own permission line while not editable", own.center(), {}},
  };
  for (const Case& c : cases) {
    Click(list_, c.pt);
    EXPECT_EQ(parent_.Take(), c.expect) << c.what;
  }
  // The own permission line, editable: widened by 12 px to the right.
  list_->SetOwnPermissionEditable(true);
  Picture(list_);
  // Once editable, the hot spot reaches 12 px further right, so a click 10 px past its old right
  // edge now counts. The message has row -1 and is anchored 10 px left of the line, at its bottom.
  const std::vector<M> own_msg = {
      {CQoListEvent::kPermission, 0, -1, QPoint(own.left() - 10, own.top() + own.height())}};
  Click(list_, QPoint(own.right() + 10, own.center().y()));
  EXPECT_EQ(parent_.Take(), own_msg);
  // Not manageable: neither rows nor delete report anything.
  list_->SetManageable(false);
  list_->SetOwnPermissionEditable(false);
  Picture(list_);
  Click(list_, third.topLeft() + QPoint(520, 20));
  Click(list_, third.topLeft() + QPoint(400, 20));
  Click(list_, del.center());
  EXPECT_TRUE(parent_.Take().empty());
  // A press alone posts nothing: the release does.
  list_->SetManageable(true);
  Picture(list_);
  Press(list_, third.topLeft() + QPoint(520, 20));
  EXPECT_TRUE(parent_.Take().empty());
}

TEST_F(DeviceListTest, RowsByPixelAndHover) {
  SkinTrace trace;
  const QImage img = Picture(list_);
  const QRect mine = list_->GetRowRect(0, 0);
  const QRect other = list_->GetRowRect(1, 0);
  const int mid_mine = mine.center().y(), mid_other = other.center().y();
  // x = 15 + 16 is inside the state icon. A row with state 0 draws 533, and a new row draws 535.
  EXPECT_EQ(trace.IdAt(list_, {15 + 16, mid_mine}), 533u);   // state 0: first image
  EXPECT_EQ(trace.IdAt(list_, {15 + 16, mid_other}), 535u);  // new rows: state 1
  EXPECT_EQ(trace.IdAt(list_, {470 + 9, mid_other}), 168u);  // disconnect icon
  // Own rows have no disconnect icon, so the background there is white.
  EXPECT_EQ(img.pixel(470 + 9, mid_mine), qRgb(255, 255, 255));
  // Entering the disconnect spot: hover icon and hand cursor.
  MoveTo(list_, other.topLeft() + QPoint(520, 20));
  EXPECT_TRUE(list_->GetRow(1, 0)->hover);
  EXPECT_EQ(list_->cursor().shape(), Qt::PointingHandCursor);
  EXPECT_EQ(ImageAt(list_, 470 + 9, mid_other), 333u);
  MoveTo(list_, other.topLeft() + QPoint(300, 20));
  EXPECT_FALSE(list_->GetRow(1, 0)->hover);
  EXPECT_EQ(list_->cursor().shape(), Qt::ArrowCursor);
  MoveTo(list_, list_->GetDeleteHotSpot().center());
  EXPECT_TRUE(list_->IsDeleteHovered());
  EXPECT_EQ(ImageAt(list_, list_->GetDeleteHotSpot().left() + 8,
                    list_->GetDeleteHotSpot().center().y()),
            402u);
  // Setters naming missing rows change nothing; DeleteAll empties the list.
  list_->SetDeviceName(1, 9, "x");
  list_->SetDeviceId(7, 0, 1);
  EXPECT_EQ(list_->GetRow(1, 9), nullptr);
  EXPECT_EQ(list_->ContentHeight(), 110 + 7 * 40);
  list_->DeleteAll();
  EXPECT_EQ(list_->GetGroupCount(), 0);
  EXPECT_EQ(list_->ContentHeight(), 110);
}

TEST_F(DeviceListTest, TallContentScrollsWithTheBar) {
  // Nine more rows give 12 in group 1.
  for (int i = 3; i < 12; ++i) list_->InsertDevice(1, i);
  Picture(list_);
  // 110 + (2 captions + 14 rows) * 40 = 750 in 400.
  EXPECT_TRUE(list_->GetScrollBar().IsVisible());
  // The range is content minus view: 750 - 400 = 350.
  EXPECT_EQ(list_->GetScrollBar().GetRange(), 350);
  // One wheel notch down (-120) moves the content 100 px. Row (1, 0) then starts at 110 + 4 * 40 -
  // 100 = 170. The bar is 8 px wide along the right edge, at x 692.
  QWheelEvent wheel(QPointF(50, 50), QPointF(50, 50), QPoint(), QPoint(0, -120), Qt::NoButton,
                    Qt::NoModifier, Qt::NoScrollPhase, false);
  QApplication::sendEvent(list_, &wheel);
  EXPECT_EQ(list_->GetContentOffset(), -100);
  EXPECT_EQ(list_->GetRowRect(1, 0).top(), 110 + 4 * 40 - 100);
  EXPECT_EQ(list_->GetScrollBar().GetRect(), QRect(692, 0, 8, 400));
}

class ShareDeviceTest : public KitTest {
 protected:
  void SetUp() override {
    parent_.resize(600, 300);
    list_ = new CQoListShareDevice(&parent_);
    list_->setGeometry(0, 0, 600, 300);
    list_->SetRowHeight(40);
    // A 0 in the hover slot makes SetCheckImages fail, so the complete set is given next.
    EXPECT_FALSE(list_->SetCheckImages(340, 0, 342, 341, "PNG"));
    ASSERT_TRUE(list_->SetCheckImages(340, 339, 342, 341, "PNG"));
    ASSERT_TRUE(list_->SetChoiceImages(336, 335, 338, 337, "PNG"));
    for (int i = 0; i < 3; ++i) {
      ASSERT_EQ(list_->InsertRow(i), i);
      // Row 2 gets icon 535 and state kAbsent, which makes it a row that only informs.
      list_->SetRowIcon(i, i == 2 ? 535 : 533, i == 2 ? CQoListShareDevice::kAbsent : 0, "PNG");
      list_->SetRowText(i, 0, QString("device %1").arg(i));
      list_->SetRowText(i, 1, "ReadWrite");
      list_->SetRowText(i, 2, "Read Only");
      list_->SetRowDeviceId(i, 90000 + i);
    }
    parent_.show();
  }
  // Rows start at y 0 with height 40, so Mid(0) is 20 and Mid(1) is 60.
  int Mid(int row) const { return row * 40 + 20; }
  Recorder parent_;
  CQoListShareDevice* list_ = nullptr;
};

// Every case acts on row 0 in turn, so each one starts from the state the previous case left.
// State 0 means unchecked, 1 the first choice and 2 the second.
TEST_F(ShareDeviceTest, PressesToggleTheRowAndItsChoices) {
  using S = CQoListShareDevice;
  struct Case {
    const char* what;
    int x, row;
    int check, first, second;
    int state;
    bool posted;
  } cases[] = {
      {"unchecked, second choice column", 480, 0, S::kOn, S::kOff, S::kOn, 2, true},
      {"checked, check column: unchecked", 100, 0, S::kOff, S::kOff, S::kOff, 0, true},
      {"unchecked, check column: first choice", 100, 0, S::kOn, S::kOn, S::kOff, 1, true},
      {"checked, second column moves the choice", 500, 0, S::kOn, S::kOff, S::kOn, 2, true},
      {"checked, first column moves it back", 400, 0, S::kOn, S::kOn, S::kOff, 1, true},
      {"checked, right of the choices: nothing changes", 570, 0, S::kOn, S::kOn, S::kOff, 1, true},
      {"a row that only informs ignores presses", 100, 2, S::kAbsent, S::kAbsent, S::kAbsent, 0, false},
  };
  for (const Case& c : cases) {
    Press(list_, QPoint(c.x, Mid(c.row)));
    Release(list_, QPoint(c.x, Mid(c.row)));
    const S::ShareRow* r = list_->GetRow(c.row);
    EXPECT_EQ(r->check, c.check) << c.what;
    EXPECT_EQ(r->first, c.first) << c.what;
    EXPECT_EQ(r->second, c.second) << c.what;
    EXPECT_EQ(list_->GetRowState(c.row), c.state) << c.what;
    EXPECT_EQ(parent_.Take().size(), c.posted ? 1u : 0u) << c.what;
  }
  // An unknown row gives -1. SetRowChoice with 3, which is not a choice, leaves the state at 2.
  EXPECT_EQ(list_->GetRowState(7), -1);
  EXPECT_EQ(list_->GetRowDeviceId(1), 90001);
  list_->SetRowChoice(1, 2);
  EXPECT_EQ(list_->GetRowState(1), 2);
  list_->SetRowChoice(1, 3);  // no such choice
  EXPECT_EQ(list_->GetRowState(1), 2);
}

TEST_F(ShareDeviceTest, HoverAndPicture) {
  using S = CQoListShareDevice;
  // The check image is moved 5 px right, so 5 + 7 is inside the box. Hover is tracked per spot and
  // cleared when the mouse moves to another row.
  MoveTo(list_, QPoint(5 + 7, Mid(0)));  // over the check spot (image moved 5 px right)
  EXPECT_EQ(list_->GetRow(0)->check, S::kOffHover);
  MoveTo(list_, QPoint(460, Mid(1)));
  EXPECT_EQ(list_->GetRow(0)->check, S::kOff);
  EXPECT_EQ(list_->GetRow(1)->second, S::kOffHover);
  EXPECT_EQ(list_->GetRow(2)->second, S::kAbsent);  // never hovers
  SkinTrace trace;
  const QImage img = Picture(list_);
  // Choice columns start at 335 (first) and 440 (second), and the row icon comes after the box
  // plus 5. The informing row draws no box and no choices, only its icon.
  EXPECT_EQ(trace.IdAt(list_, {7, Mid(0)}), 340u);             // unchecked box
  EXPECT_EQ(trace.IdAt(list_, {440 + 7, Mid(1)}), 335u);       // hovered second choice
  EXPECT_EQ(trace.IdAt(list_, {335 + 7, Mid(0)}), 336u);       // first choice, off
  EXPECT_EQ(trace.IdAt(list_, {15 + 5 + 16, Mid(0)}), 533u);   // icon after the box + 5
  EXPECT_EQ(img.pixel(7, Mid(2)), qRgb(255, 255, 255));      // no box on an informing row
  EXPECT_EQ(img.pixel(335 + 7, Mid(2)), qRgb(255, 255, 255));
  EXPECT_EQ(trace.IdAt(list_, {15 + 5 + 16, Mid(2)}), 535u);   // its icon still shows
  EXPECT_EQ(list_->GetRowText(2, 0), "device 2");
  // The test expects a column past the last one that was set to give the last column's text, and
  // an unknown row to give an empty string.
  EXPECT_EQ(list_->GetRowText(2, 5), "Read Only");
  EXPECT_EQ(list_->GetRowText(9, 0), "");
}

TEST_F(ShareDeviceTest, RangeFollowsInsertsAndRowsReleaseTheirIcons) {
  // A row index past the count (20) is refused with -1. Twelve rows of 40 in 300 give a range of
  // 480 - 300 = 180.
  for (int i = 3; i < 12; ++i) list_->InsertRow(i);
  EXPECT_EQ(list_->InsertRow(20), -1);
  // 12 rows of 40 in 300.
  EXPECT_EQ(list_->GetScrollBar().GetRange(), 180);
  EXPECT_TRUE(list_->GetScrollBar().IsVisible());
  EXPECT_GT(CSkinCache::GetInstance().GetRefCount(533, "PNG"), 0);
  // Deleting the rows releases their icon references. The scroll range is only recomputed on the
  // next insert, and after it one row fits, so the bar hides.
  list_->DeleteAllRows();
  EXPECT_EQ(CSkinCache::GetInstance().GetRefCount(533, "PNG"), 0);
  EXPECT_EQ(list_->GetScrollBar().GetRange(), 180);  // until the next insert
  list_->InsertRow(0);
  EXPECT_FALSE(list_->GetScrollBar().IsVisible());
  // An icon id of 0, or a row that does not exist, makes SetRowIcon return false.
  EXPECT_FALSE(list_->SetRowIcon(0, 0, 0, "PNG"));
  EXPECT_FALSE(list_->SetRowIcon(4, 533, 0, "PNG"));
}

}  // namespace
