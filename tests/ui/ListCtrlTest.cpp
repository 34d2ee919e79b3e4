/*
 * Tests the themed list control through CountingList, which draws nothing in its cells and only
 * counts each (row, column) paint. This lets the tests measure exactly which cells a repaint
 * touched. The fixture puts a 500 x 300 list with columns of width 200, 120 and 100 into a window,
 * and ShowAndSettle clears the counts once the first paint is done. The tests cover column
 * insertion and header height, locked dividers, row height before and after a paint, cell and hit
 * geometry, background and hover images, repaints limited to changed or visible rows, and header
 * caption icons. They also check row icons against the skin cache's reference counts.
 */
#include "ui/kit/CQoListCtrl.h"

#include <gtest/gtest.h>

#include <map>

#include <QScrollBar>
#include <QTreeWidgetItem>

#include "KitTestUtil.h"
#include "SkinTrace.h"
#include "ui/kit/CQoHeaderCtrl.h"
#include "ui/kit/CSkinCache.h"

namespace {

using namespace qn::test;

// A list that records which cells it painted.
class CountingList : public CQoListCtrl {
 public:
  using CQoListCtrl::CQoListCtrl;
  // Each call of DrawSubItem adds one to the cell's entry, so a row whose three columns were
  // painted once adds up to 3.
  std::map<std::pair<int, int>, int> painted;  // (row, column) -> times
  // Sums the counts per row first, then returns the number of distinct rows that were painted at
  // all.
  int RowsPainted() const {
    std::map<int, int> rows;
    for (const auto& kv : painted) rows[kv.first.first] += kv.second;
    return static_cast<int>(rows.size());
  }
  // Adds up the counts over every column of one row; for example, one full repaint of a
  // three-column row gives 3.
  int TimesRowPainted(int row) const {
    int n = 0;
    for (const auto& kv : painted) n += kv.first.first == row ? kv.second : 0;
    return n;
  }

 protected:
  // Draws nothing, so the pixel checks below see only the background and the hover image.
  void DrawSubItem(QPainter*, int row, int column, const QRect&) override {
    ++painted[{row, column}];
  }
};

class ListCtrlTest : public KitTest {
 protected:
  // The column widths add up to 420, which is the row width visualItemRect reports and why x 430
  // hits no row.
  void SetUp() override {
    window_.resize(500, 300);
    list_ = new CountingList(&window_);
    list_->setGeometry(0, 0, 500, 300);
    list_->InsertColumn(0, "", 200);
    list_->InsertColumn(1, "Status", 120);
    list_->InsertColumn(2, "Speed", 100);
  }
  void Fill(int rows) {
    for (int i = 0; i < rows; ++i) list_->InsertItem(i, QString("row %1").arg(i));
  }
  // Processing events lets the first layout and paint finish, and clearing the counts afterwards
  // makes later checks see only the paints the test itself causes.
  void ShowAndSettle() {
    window_.show();
    QApplication::processEvents();
    list_->painted.clear();
  }
  // Pixels come from the viewport, so y 0 is the first row below the header, not the header
  // itself.
  QRgb At(int x, int y) { return Picture(list_->viewport()).pixel(x, y); }
  unsigned Image(int x, int y) { return ImageAt(list_->viewport(), x, y); }

  QWidget window_;
  CountingList* list_ = nullptr;
};

TEST_F(ListCtrlTest, HeaderColumnsSizesAndBand) {
  CQoHeaderCtrl* header = list_->GetHeaderCtrl();
  ASSERT_EQ(list_->GetColumnCount(), 3);
  EXPECT_EQ(list_->GetColumnWidth(1), 120);
  EXPECT_EQ(list_->headerItem()->text(2), "Speed");
  // A column inserted in the middle moves the later ones, with their sizes.
  list_->InsertColumn(1, "Mid", 30);
  EXPECT_EQ(list_->headerItem()->text(1), "Mid");
  EXPECT_EQ(list_->headerItem()->text(2), "Status");
  EXPECT_EQ(list_->GetColumnWidth(2), 120);
  // The header's default height is 28, and the viewport starts right below it.
  EXPECT_EQ(header->GetHeight(), 28);
  EXPECT_EQ(CQoHeaderCtrl::TextInset(0), 44);
  EXPECT_EQ(CQoHeaderCtrl::TextInset(3), 8);
  ShowAndSettle();
  EXPECT_EQ(list_->viewport()->geometry().top(), 28);
  header->SetHeight(36);
  QApplication::processEvents();
  // Changing the header height moves the viewport once events are processed.
  EXPECT_EQ(list_->viewport()->geometry().top(), 36);
  // Cells follow the header's sections.
  Fill(2);
  QRect cell;
  ASSERT_TRUE(list_->GetCellRect(1, 2, &cell));
  // After "Mid" the widths are 200, 30, 120 and 100, so column 2 starts at 230; row 1 starts one
  // row height down.
  EXPECT_EQ(cell, QRect(230, list_->GetRowHeight(), 120, list_->GetRowHeight()));
  // Row 2 does not exist with two rows, column 4 is past the last column (index 3), and -1 is out
  // of range; each returns false.
  EXPECT_FALSE(list_->GetCellRect(2, 0, &cell));
  EXPECT_FALSE(list_->GetCellRect(0, 4, &cell));
  EXPECT_FALSE(list_->GetCellRect(-1, 0, &cell));
}

TEST_F(ListCtrlTest, LockedColumnsRefuseResizing) {
  CQoHeaderCtrl* header = list_->GetHeaderCtrl();
  header->SetLockedColumns(1);
  ShowAndSettle();
  // Presses one pixel left of a divider given in header viewport coordinates, drags in two steps
  // and releases.
  const auto drag_divider = [header](int divider_x, int dx) {
    QWidget* vp = header->viewport();
    Press(vp, QPoint(divider_x - 1, 10));
    DragTo(vp, QPoint(divider_x - 1 + dx / 2, 10));
    DragTo(vp, QPoint(divider_x - 1 + dx, 10));
    Release(vp, QPoint(divider_x - 1 + dx, 10));
  };
  // x 200 is column 0's right edge; with one column locked, its width stays 200.
  drag_divider(200, 40);
  EXPECT_EQ(list_->GetColumnWidth(0), 200);
  // x 320 = 200 + 120 is column 1's unlocked divider, so dragging 40 px widens it to 160.
  drag_divider(320, 40);
  EXPECT_EQ(list_->GetColumnWidth(1), 160);
  // Columns added later are locked by the same count.
  header->SetLockedColumns(3);
  drag_divider(460, 20);
  // x 460 = 200 + 160 + 100 is column 2's right edge; with three columns locked, column 1 keeps
  // its width of 160.
  EXPECT_EQ(list_->GetColumnWidth(1), 160);
}

// Rows have their height from construction on; a new height reaches rows
// that exist already, without a paint in between.
TEST_F(ListCtrlTest, RowHeightIsDefinedBeforeThePaintAndAppliesToExistingRows) {
  Fill(3);
  // Before any paint, rows already have the default height and are stacked by it.
  EXPECT_EQ(list_->GetRowHeight(), CQoListCtrl::kDefaultRowHeight);
  EXPECT_EQ(list_->visualItemRect(list_->topLevelItem(1)).top(), CQoListCtrl::kDefaultRowHeight);
  EXPECT_EQ(list_->visualItemRect(list_->topLevelItem(1)).height(), CQoListCtrl::kDefaultRowHeight);
  list_->SetRowHeight(40);
  // With 40 px rows, row 2 starts at 2 * 40 = 80 and spans the 420 px of columns.
  EXPECT_EQ(list_->visualItemRect(list_->topLevelItem(2)), QRect(0, 80, 420, 40));
  QRect cell;
  ASSERT_TRUE(list_->GetCellRect(2, 1, &cell));
  EXPECT_EQ(cell, QRect(200, 80, 120, 40));
  ShowAndSettle();
  EXPECT_EQ(list_->visualItemRect(list_->topLevelItem(2)), QRect(0, 80, 420, 40));
  // Row 2 covers y 80 to 119, so y 121 is below the last row.
  EXPECT_EQ(list_->HitRow(QPoint(10, 119)), 2);
  EXPECT_EQ(list_->HitRow(QPoint(10, 121)), -1);  // below the last row
  EXPECT_EQ(list_->HitRow(QPoint(430, 10)), -1);  // right of the last column
  // A zero height is expected to fall back to the default.
  list_->SetRowHeight(0);
  EXPECT_EQ(list_->GetRowHeight(), CQoListCtrl::kDefaultRowHeight);
}

TEST_F(ListCtrlTest, BackgroundAndHoverImageByPixel) {
  const QMargins m(2, 2, 2, 2);
  ASSERT_TRUE(list_->SetHoverImage(247, "PNG", m));
  // Image 9999 fails to load, so setting the selected image reports false.
  EXPECT_FALSE(list_->SetSelectedImage(9999, "PNG", m));
  list_->SetRowHeight(40);
  ShowAndSettle();
  // Empty: all background, no hover.
  MoveTo(list_->viewport(), QPoint(100, 20));
  // With no rows there is nothing to hover and the viewport is all white.
  EXPECT_EQ(list_->GetHoveredRow(), -1);
  EXPECT_EQ(At(100, 20), qRgb(255, 255, 255));
  list_->SetBackgroundColor(QColor(10, 20, 30));
  // The new background colour is expected in the very next picture.
  EXPECT_EQ(At(100, 200), qRgb(10, 20, 30));
  Fill(3);
  MoveTo(list_->viewport(), QPoint(100, 50));
  EXPECT_EQ(list_->GetHoveredRow(), 1);
  // y 50 is inside row 1 (40 to 79), so the hover image covers the pixel at y 60.
  EXPECT_EQ(Image(300, 60), 247u);   // inside the hovered row
  EXPECT_EQ(At(300, 20), qRgb(10, 20, 30));  // the row above: background
  EXPECT_EQ(At(300, 200), qRgb(10, 20, 30));  // below the last row
  // Selection draws nothing.
  list_->setCurrentItem(list_->topLevelItem(0));
  EXPECT_EQ(At(300, 20), qRgb(10, 20, 30));
  // The hover stays when the pointer leaves the rows; clearing the rows forgets it.
  MoveTo(list_->viewport(), QPoint(100, 250));
  // Moving below the last row clears the hover.
  EXPECT_EQ(list_->GetHoveredRow(), -1);
  MoveTo(list_->viewport(), QPoint(100, 10));
  // The hover on row 0 is dropped when all rows are deleted.
  list_->DeleteAllItems();
  EXPECT_EQ(list_->GetHoveredRow(), -1);
}

TEST_F(ListCtrlTest, HoverRepaintsOnlyWhenTheRowChanges) {
  list_->SetRowHeight(40);
  Fill(5);
  ShowAndSettle();
  MoveTo(list_->viewport(), QPoint(50, 10));
  QApplication::processEvents();
  list_->painted.clear();
  // Both points stay in row 0, so no cell is repainted.
  MoveTo(list_->viewport(), QPoint(60, 15));
  MoveTo(list_->viewport(), QPoint(70, 30));
  QApplication::processEvents();
  EXPECT_TRUE(list_->painted.empty());
  // y 45 is in row 1, so row 1 gains the highlight and row 0 loses it: three cells each, and row 2
  // is untouched.
  MoveTo(list_->viewport(), QPoint(70, 45));
  QApplication::processEvents();
  EXPECT_EQ(list_->TimesRowPainted(1), 3);  // one paint of row 1: its three cells
  EXPECT_EQ(list_->TimesRowPainted(0), 3);  // the old row loses its highlight
  EXPECT_EQ(list_->TimesRowPainted(2), 0);
}

// Painting costs one screen of rows, wherever the list is scrolled.
TEST_F(ListCtrlTest, PaintsOnlyTheVisibleRows) {
  Fill(10000);
  ShowAndSettle();
  // This is the number of rows a viewport height holds, rounded up; the + 1 in the checks allows a
  // partly shown row at both ends.
  const int visible = (list_->viewport()->height() + CQoListCtrl::kDefaultRowHeight - 1) /
                      CQoListCtrl::kDefaultRowHeight;
  list_->viewport()->repaint();
  EXPECT_LE(list_->RowsPainted(), visible + 1);
  EXPECT_EQ(list_->TimesRowPainted(0), 3);
  list_->painted.clear();
  // Scrolled to the end, the last row (9999) is painted and the first row is not.
  list_->verticalScrollBar()->setValue(list_->verticalScrollBar()->maximum());
  list_->viewport()->repaint();
  EXPECT_LE(list_->RowsPainted(), visible + 1);
  EXPECT_EQ(list_->TimesRowPainted(9999), 3);
  EXPECT_EQ(list_->TimesRowPainted(0), 0);
}

TEST_F(ListCtrlTest, DisabledHeaderShowsThePressedCaptionIcon) {
  CQoHeaderCtrl* header = list_->GetHeaderCtrl();
  // A pressed-icon id of 0 is refused.
  EXPECT_FALSE(header->SetCaptionIcons(402, 0, "PNG"));
  ASSERT_TRUE(header->SetCaptionIcons(402, 403, "PNG"));
  ShowAndSettle();
  // Empty caption: the 16 px icon starts 44 + 0 + 5 px from the left, centred.
  EXPECT_EQ(ImageAt(header->viewport(), 49 + 8, 14), 402u);
  header->setEnabled(false);
  // The press at (60, 10) is sent to the list itself while the header is disabled; it is expected
  // to mark column 0 as pressed and show the pressed icon 403.
  Press(list_, QPoint(60, 10));
  EXPECT_TRUE(header->IsPressed());
  EXPECT_EQ(header->GetPressedColumn(), 0);
  EXPECT_EQ(ImageAt(header->viewport(), 49 + 8, 14), 403u);
  // With the header enabled, its own press and release.
  header->setEnabled(true);
  // Once the header is enabled again, a release on the header clears the press and brings back the
  // normal icon.
  Release(header->viewport(), QPoint(60, 10));
  EXPECT_FALSE(header->IsPressed());
  EXPECT_EQ(ImageAt(header->viewport(), 49 + 8, 14), 402u);
}

TEST_F(ListCtrlTest, RowIconsAndFlags) {
  Fill(3);
  EXPECT_TRUE(list_->SetItemImage(1, 533, "PNG"));
  // Replacing the icon returns image 533 to the cache, so its count drops to 0 while 534 is held
  // once.
  EXPECT_TRUE(list_->SetItemImage(1, 534, "PNG"));  // replaces, one record per row
  // An id of 0 still makes a record for the row, so HasItemImage is true for row 2.
  EXPECT_TRUE(list_->SetItemImage(2, 0, "PNG"));     // a record without an icon
  ASSERT_NE(list_->GetItemImage(1), nullptr);
  EXPECT_EQ(CSkinCache::GetInstance().GetRefCount(533, "PNG"), 0);
  EXPECT_EQ(CSkinCache::GetInstance().GetRefCount(534, "PNG"), 1);
  EXPECT_TRUE(list_->HasItemImage(2));
  EXPECT_FALSE(list_->HasItemImage(0));
  list_->SetRowFlag(2, 7);
  EXPECT_EQ(list_->GetRowFlag(2), 7);
  // Rows that were never given a flag report 0.
  EXPECT_EQ(list_->GetRowFlag(0), 0);
  // Deleting all rows releases their icons from the cache but keeps the columns.
  list_->DeleteAllItems();
  EXPECT_EQ(CSkinCache::GetInstance().GetRefCount(534, "PNG"), 0);
  EXPECT_EQ(list_->GetItemCount(), 0);
  EXPECT_EQ(list_->GetColumnCount(), 3);
}

}  // namespace
