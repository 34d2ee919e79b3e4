/*
 * Drives the icon-list widget through its viewport with synthetic presses, moves and leaves, then
 * reads back which skin image is drawn where. SetUp builds a 500 x 300 list with 40 x 40 pictures,
 * a label image and three items, each with a name line and a state line. ImageOf samples the
 * middle of an item's picture, so the returned id tells normal, hover and selected apart. Other
 * tests check selection bookkeeping, where the label sits on the second text line, and that
 * clearing items releases skin-cache references.
 */
#include "ui/kit/CQoListIcon.h"

#include <gtest/gtest.h>

#include <QFontMetrics>

#include "KitTestUtil.h"
#include "SkinTrace.h"
#include "ui/kit/CSkinCache.h"

namespace {

using namespace qn::test;

// The backup wizard's device picker: 40 x 40 device icons (normal 388, hover
// 389, selected 390) with a name over a state line led by label 397.
class ListIconTest : public KitTest {
 protected:
  void SetUp() override {
    window_.resize(500, 300);
    list_ = new CQoListIcon(&window_);
    list_->setGeometry(0, 0, 500, 300);
    // This picture size fixes each item rect at 40 + kExtraWidth by 40 + kExtraHeight, as the
    // first test checks.
    list_->InitImageList(40, 40);
    ASSERT_TRUE(list_->SetLabelImage(397, "PNG"));
    Fill(3);
    window_.show();
  }
  void Fill(int n) {
    for (int i = 0; i < n; ++i) {
      list_->InsertItem(i, "");
      ASSERT_TRUE(list_->SetItemImages(i, 388, 389, 390, 0, "PNG"));
      ASSERT_TRUE(list_->SetItemText(i, QString("laptop %1\nOnline").arg(i)));
    }
  }
  // The skin image at the centre of item |i|'s picture.
  unsigned ImageOf(int i) {
    const QRect r = list_->GetItemRect(i);
    // The picture occupies the top 40 px of the item, so top + 20 is its vertical middle.
    return ImageAt(list_->viewport(), r.center().x(), r.top() + 20);
  }
  QWidget window_;
  CQoListIcon* list_ = nullptr;
};

TEST_F(ListIconTest, ClicksSelectAndEmptySpaceClears) {
  const QRect r0 = list_->GetItemRect(0), r1 = list_->GetItemRect(1);
  EXPECT_EQ(r0.size(), QSize(40 + CQoListIcon::kExtraWidth, 40 + CQoListIcon::kExtraHeight));
  EXPECT_EQ(ImageOf(0), 388u);
  Press(list_->viewport(), r0.center());
  EXPECT_TRUE(list_->IsItemSelected(0));
  EXPECT_EQ(ImageOf(0), 390u);
  Press(list_->viewport(), r1.center());
  EXPECT_FALSE(list_->IsItemSelected(0));
  EXPECT_TRUE(list_->IsItemSelected(1));
  Press(list_->viewport(), r1.center());  // the selected item stays selected
  EXPECT_TRUE(list_->IsItemSelected(1));
  EXPECT_EQ(list_->GetSelected(), 1);
  // This point in the lower right corner lies outside the three item rects, so the press clears
  // the selection.
  Press(list_->viewport(), QPoint(450, 250));
  EXPECT_FALSE(list_->IsItemSelected(1));
  EXPECT_EQ(list_->GetSelected(), -1);
  EXPECT_EQ(ImageOf(1), 388u);
  // An index past the three items reads as unselected instead of failing.
  EXPECT_FALSE(list_->IsItemSelected(7));
}

TEST_F(ListIconTest, HoverFollowsThePointerAndLeavingClearsIt) {
  const QRect r0 = list_->GetItemRect(0), r1 = list_->GetItemRect(1);
  MoveTo(list_->viewport(), r0.center());
  EXPECT_EQ(ImageOf(0), 389u);
  MoveTo(list_->viewport(), r1.center());
  EXPECT_EQ(ImageOf(0), 388u);
  EXPECT_EQ(ImageOf(1), 389u);
  // A selected item shows its selected image while hovered.
  Press(list_->viewport(), r1.center());
  EXPECT_EQ(ImageOf(1), 390u);
  Leave(list_->viewport());
  EXPECT_EQ(list_->GetHovered(), -1);
  // Leaving clears both the list's hovered index and the per-item hover flag.
  EXPECT_FALSE(list_->GetItemInfo(1)->hover);
  MoveTo(list_->viewport(), r0.center());
  Leave(list_->viewport());
  EXPECT_EQ(ImageOf(0), 388u);
}

TEST_F(ListIconTest, SecondLineIsLedByTheLabelAndCentredWithIt) {
  const QRect r = list_->GetItemRect(0);
  SkinTrace trace;
  trace.Repaint(list_->viewport());
  const int line_h = QFontMetrics(list_->GetNormalFont()).height();
  // The item top, plus the 40 px picture, a 5 px gap, one text line and 1 px, gives the top of the
  // state line; the label must straddle a point 6 px below it.
  const int box_top = r.top() + 40 + 5 + line_h + 1;
  int label_left = -1;
  for (const QRect& label : trace.RectsOf(list_->viewport(), 397)) {
    if (r.contains(label.topLeft()) && label.top() <= box_top + 6 &&
        box_top + 6 <= label.bottom()) {
      label_left = label.left();
    }
  }
  ASSERT_GE(label_left, 0);
  const int text_w = QFontMetrics(list_->GetNormalFont()).horizontalAdvance("Online");
  const int box_left = r.left() + 4, box_w = r.width() - 9;
  // The label plus its 12 px lead and the text are centred in a box inset 4 px and 9 px narrower
  // than the item; for example, an item 100 wide with text 40 wide gives 4 + (91 - 52) / 2 = 23
  // from the item's left, within 1 px.
  EXPECT_NEAR(label_left, box_left + (box_w - (text_w + 12)) / 2, 1);
}

TEST_F(ListIconTest, RefillStartsWithoutSelectionAndBadCallsChangeNothing) {
  Press(list_->viewport(), list_->GetItemRect(2).center());
  ASSERT_TRUE(list_->IsItemSelected(2));
  list_->DeleteAllItems();
  // No other holder exists in this fixture, so clearing the items drops the normal image's cache
  // count to zero.
  EXPECT_EQ(CSkinCache::GetInstance().GetRefCount(388, "PNG"), 0);
  Fill(3);
  for (int i = 0; i < 3; ++i) EXPECT_FALSE(list_->IsItemSelected(i)) << i;
  EXPECT_EQ(list_->GetSelected(), -1);
  // Image 9999 has no entry, so the call fails and no record appears at index 3.
  EXPECT_FALSE(list_->SetItemImages(3, 9999, 389, 390, 0, "PNG"));  // no normal image
  EXPECT_EQ(list_->GetItemInfo(3), nullptr);
  EXPECT_FALSE(list_->SetItemText(8, "nobody"));
  EXPECT_EQ(list_->GetItemInfo(0)->caption, "laptop 0\nOnline");
  // The caption is kept both in the item record and as the underlying item's text.
  EXPECT_EQ(list_->item(0)->text(), "laptop 0\nOnline");
}

}  // namespace
