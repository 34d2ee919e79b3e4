/*
 * Pixel and event tests for the sync, transfer and backup row lists, all with 40 px rows, so
 * Mid(row) hits a row's vertical centre. Each fixture lays out fixed column widths, so column left
 * edges are running sums. The cases place probes at offsets from those edges and assert the skin
 * image, cursor shape or tooltip found there. Further tests cover the speed-text split, and sync
 * progress that survives a refill and never falls. A subclass that records each painted cell shows
 * that a transfer progress update repaints only its cell. Deleting rows releases skin-cache
 * references.
 */
#include <gtest/gtest.h>

#include <QScrollBar>

#include "KitTestUtil.h"
#include "SkinTrace.h"
#include "ui/kit/CQoListBackup.h"
#include "ui/kit/CQoListSync.h"
#include "ui/kit/CQoListTransfer.h"
#include "ui/kit/CSkinCache.h"
#include "ui/skin/SkinCatalog.h"

namespace {

using namespace qn::test;

constexpr int kRow = 40;  // row height of every list here
// For example, Mid(2) = 2 * 40 + 20 = 100.
int Mid(int row) { return row * kRow + kRow / 2; }

// The sync page's five columns: name 300, status 150, state 200, link 100, action 60.
class SyncListTest : public KitTest {
 protected:
  void SetUp() override {
    window_.resize(820, 400);
    list_ = new CQoListSync(&window_);
    list_->setGeometry(0, 0, 820, 400);
    // Column left edges become 0, 300, 450, 650 and 750; the probes below are offsets from these.
    const int widths[] = {300, 150, 200, 100, 60};
    for (int c = 0; c < 5; ++c) list_->InsertColumn(c, QString("c%1").arg(c), widths[c]);
    list_->SetRowHeight(kRow);
    ASSERT_TRUE(list_->SetMarkImage(408, "PNG"));
    ASSERT_TRUE(list_->SetActionImage(367, "PNG"));
    ASSERT_TRUE(list_->SetErrorImage(366, "PNG"));
    ASSERT_TRUE(list_->SetTransferImages(368, 369, "PNG"));
  }
  // One row: name, status, state text, link; with its per-row values.
  void Add(const QString& name, int mark, int count, int state, const QString& state_text) {
    // Inserting at the current count appends. The AddRow calls that follow push per-row values in
    // insertion order, so they pair with this row only because each row is added in full before
    // the next.
    const int row = list_->InsertItem(list_->GetItemCount(), name);
    list_->SetItemText(row, 1, "status");
    list_->SetItemText(row, 2, state_text);
    list_->SetItemText(row, 3, "link");
    list_->AddRowMark(mark);
    list_->AddRowCount(count);
    list_->AddRowState(state);
    list_->SetItemImage(row, 533, "PNG");
  }
  // The skin image shown at (x, y); 0 for none.
  unsigned At(int x, int y) { return ImageAt(list_->viewport(), x, y); }
  Qt::CursorShape CursorAt(QPoint pt) {
    MoveTo(list_->viewport(), pt);
    // The list sets the viewport's cursor while handling the move, so the shape is read back from
    // there.
    return list_->viewport()->cursor().shape();
  }

  QWidget window_;
  CQoListSync* list_ = nullptr;
};

TEST_F(SyncListTest, CellsByPixel) {
  Add("Marked", 1, 0, CQoListSync::kPlain, "idle");
  Add("Broken", 0, 2, CQoListSync::kError, "failed");
  Add("Moving", 0, 0, CQoListSync::kSpeeds, "-d 20KB/s . 1 . 2");
  Add("Both", 0, 0, CQoListSync::kSpeeds, "-u 10KB/s . 1 . 2 -d 20KB/s . 3 . 4");
  ASSERT_TRUE(list_->SetRowImage(0, 364, "PNG"));
  ASSERT_TRUE(list_->SetRowImage(1, 364, "PNG"));
  window_.show();
  const unsigned none = 0;
  struct Case {
    const char* what;
    int x, row;
    unsigned image;
  } cases[] = {
      {"mark centred left of x 44", 22, 0, 408u},
      {"no mark on an unmarked row", 22, 1, none},
      {"row icon from x 44", 44 + 16, 0, 533u},
      {"status icon at column 1 + 8", 300 + 8 + 8, 0, 364u},
      {"a row without a status record draws no icon", 300 + 8 + 8, 2, none},
      {"error image at column 2's left", 450 + 8, 1, 366u},
      {"only a download part: its arrow first", 450 + 8, 2, 369u},
      {"both parts: the upload arrow first", 450 + 8, 3, 368u},
      {"action image at column 4's left", 750 + 8, 0, 367u},
      {"no action for a row in error", 750 + 8, 1, none},
  };
  // Each probe sits at its row's vertical centre, a few pixels right of where the expected image
  // begins.
  for (const Case& c : cases) EXPECT_EQ(At(c.x, Mid(c.row)), c.image) << c.what;
  // The two-part row draws its download arrow after the upload text.
  bool download_arrow = false;
  // The scan runs from just past the first arrow to column 3's left edge at 650.
  for (int x = 450 + 16; x < 650; ++x) download_arrow |= At(x, Mid(3)) == 369u;
  EXPECT_TRUE(download_arrow);
  // Folder rows get no action image.
  list_->SetFolderCount(1);
  EXPECT_EQ(At(750 + 8, Mid(0)), none);
}

TEST_F(SyncListTest, SpeedTextsAfterTheMarkers) {
  struct Case {
    const char* text;
    const char* up;
    const char* down;
  } cases[] = {
      {"-u 10KB/s . 1 . 2 -d 20KB/s . 3 . 4", " 10KB/s ", " 20KB/s "},
      {"-d 20KB/s . 3 . 4", "", " 20KB/s . 3 . 4"},
      {"-u 5B/s . 1 . 2", " 5B/s . 1 . 2", ""},
      {"no markers", "", ""},
      {"-u 7B/s -d", " 7B/s ", ""},
  };
  // When both markers appear, each part stops at its first '.', so "-u 10KB/s . 1 . 2 -d ..."
  // yields " 10KB/s ". A single marker keeps everything after it, dots included, and a bare "-d"
  // gives an empty download part.
  for (const Case& c : cases) {
    QString up, down;
    CQoListSync::SplitSpeeds(c.text, &up, &down);
    EXPECT_EQ(up, c.up) << c.text;
    EXPECT_EQ(down, c.down) << c.text;
  }
}

TEST_F(SyncListTest, HandCursorAndToolTips) {
  Add("A", 0, 0, CQoListSync::kToolTip, "why it waits");
  Add("B", 0, 0, CQoListSync::kError, "failed");
  Add("C", 0, 0, CQoListSync::kPlain, "idle");
  window_.show();
  struct Case {
    const char* what;
    QPoint pt;
    Qt::CursorShape shape;
    const char* tip;
  } cases[] = {
      {"status: first 90 px", {300 + 89, Mid(2)}, Qt::PointingHandCursor, ""},
      {"status: beyond 90 px", {300 + 91, Mid(2)}, Qt::ArrowCursor, ""},
      {"state column with a tip", {460, Mid(0)}, Qt::PointingHandCursor, "why it waits"},
      {"state column, plain", {460, Mid(2)}, Qt::PointingHandCursor, ""},
      {"link", {690, Mid(2)}, Qt::PointingHandCursor, ""},
      {"action: first 15 px", {750 + 14, Mid(2)}, Qt::PointingHandCursor, ""},
      {"action: beyond 15 px", {750 + 16, Mid(2)}, Qt::ArrowCursor, ""},
      {"action of a row in error", {750 + 5, Mid(1)}, Qt::ArrowCursor, ""},
      {"name", {100, Mid(0)}, Qt::ArrowCursor, ""},
  };
  // The status hot zone is the first 90 px of column 1 (x 300 to 389), and the action zone is the
  // first 15 px of column 4 (x 750 to 764). A row in error has no action zone. The tooltip is read
  // after each move, so every case sets it afresh.
  for (const Case& c : cases) {
    EXPECT_EQ(CursorAt(c.pt), c.shape) << c.what;
    EXPECT_EQ(list_->GetToolTipText(), c.tip) << c.what;
  }
  // The row flag brings the action hot zone back on row 1, even though that row is in error.
  list_->SetRowFlag(1, 1);
  EXPECT_EQ(CursorAt({750 + 5, Mid(1)}), Qt::PointingHandCursor);
  // File-list mode: names show their full text from x 60, 3 px inside the row.
  list_->SetFileListMode(true);
  EXPECT_EQ(CursorAt({100, Mid(2)}), Qt::ArrowCursor);
  EXPECT_EQ(list_->GetToolTipText(), "C");
  // x 59 falls just left of where file-list names begin, so no tooltip is shown.
  CursorAt({59, Mid(2)});
  EXPECT_EQ(list_->GetToolTipText(), "");
  // y 82 is 2 px below row 2's top, inside the 3 px margin, so there is no tooltip.
  CursorAt({100, 2 * kRow + 2});
  EXPECT_EQ(list_->GetToolTipText(), "");
  EXPECT_EQ(CursorAt({460, Mid(0)}), Qt::ArrowCursor);  // no page tips in this mode
}

TEST_F(SyncListTest, ProgressOutlivesARefillAndOnlyRises) {
  for (int i = 0; i < 3; ++i) Add(QString("r%1").arg(i), 0, 0, 0, "");
  list_->SetRowProgress(1, 40);
  // The lower value is ignored because progress only rises; the explicit 0 below is the one way
  // down shown here.
  list_->SetRowProgress(1, 30);
  EXPECT_EQ(list_->GetRowProgress(1), 40);
  // Deleting rows clears their states (reads -1 afterwards), but progress stays keyed by row index
  // and returns after the refill.
  list_->DeleteAllRows();
  EXPECT_EQ(list_->GetRowState(0), -1);
  for (int i = 0; i < 3; ++i) Add(QString("r%1").arg(i), 0, 0, 0, "");
  EXPECT_EQ(list_->GetRowProgress(1), 40);
  list_->SetRowProgress(1, 0);
  EXPECT_EQ(list_->GetRowProgress(1), 0);
  // Reading progress for a row that does not exist gives -1.
  EXPECT_EQ(list_->GetRowProgress(5), -1);
  list_->SetRowState(1, CQoListSync::kError);
  EXPECT_TRUE(list_->IsRowInError(1));
  EXPECT_FALSE(list_->IsRowInError(7));
  // Status icons are released with the rows.
  ASSERT_TRUE(list_->SetRowImage(0, 364, "PNG"));
  list_->DeleteAllRows();
  EXPECT_EQ(CSkinCache::GetInstance().GetRefCount(364, "PNG"), 0);
}

// Where the ink of a cell's text lies (rows of non-white pixels).
std::pair<int, int> InkRows(const QImage& img, const QRect& area) {
  // Finds the first and last pixel rows in the area that contain any non-white pixel, or -1 if
  // there are none; each row stops scanning at its first inked pixel.
  int top = -1, bottom = -1;
  for (int y = area.top(); y <= area.bottom(); ++y) {
    for (int x = area.left(); x <= area.right(); ++x) {
      if (img.pixel(x, y) != qRgb(255, 255, 255)) {
        if (top < 0) top = y;
        bottom = y;
        break;
      }
    }
  }
  return {top, bottom};
}

TEST_F(SyncListTest, NameWithALineBreakShowsTitleAndGreySubtitle) {
  list_->SetRowHeight(60);
  Add("Documents", 0, 0, 0, "");
  Add("Documents\n/home/user/Documents", 0, 0, 0, "");
  window_.show();
  const QImage img = Picture(list_->viewport());
  // The text starts at 44 + 32 + 18 = 94 px and spans the whole 60 px row.
  const QRect text0(44 + 32 + 18, 0, 150, 60);
  const auto one = InkRows(img, text0);
  ASSERT_GE(one.first, 0);
  EXPECT_NEAR((one.first + one.second) / 2.0, 30, 4);  // one centred line
  const auto two = InkRows(img, text0.translated(0, 60));
  ASSERT_GE(two.first, 0);
  // Row 1 begins at y 60, so its bounds are shifted by one row height before comparing.
  EXPECT_GT(two.second - 60, 48);  // the subtitle reaches the row's bottom
  EXPECT_LT(two.first - 60, 20);   // the title sits high
  // The subtitle is grey, the title black.
  bool grey = false;
  for (int x = text0.left(); x < text0.right(); ++x) {
    // Only the lower part of row 1, from 45 px down, is sampled, where the subtitle lies.
    for (int y = 60 + 45; y < 120; ++y) grey |= img.pixel(x, y) == qRgb(0x66, 0x66, 0x66);
  }
  EXPECT_TRUE(grey);
}

class TransferListTest : public KitTest {
 protected:
  void SetUp() override {
    window_.resize(700, 300);
    list_ = new CQoListTransfer(&window_);
    list_->setGeometry(0, 0, 700, 300);
    // Column left edges become 0, 250, 538 and 638.
    const int widths[] = {250, 288, 100, 40};  // the transfer window's progress column
    for (int c = 0; c < 4; ++c) list_->InsertColumn(c, "", widths[c]);
    list_->SetRowHeight(kRow);
    ASSERT_TRUE(list_->SetDirectionImages(451, 452, "PNG"));
    ASSERT_TRUE(list_->SetProgressImages(462, 463, "PNG"));
    for (int i = 0; i < 4; ++i) list_->InsertItem(i, QString("file%1").arg(i));
  }
  // The skin image shown at (x, y); 0 for none.
  unsigned At(int x, int y) { return ImageAt(list_->viewport(), x, y); }
  QWidget window_;
  CQoListTransfer* list_ = nullptr;
};

TEST_F(TransferListTest, ProgressCellByPixel) {
  // State 2 draws the first direction image, state 1 the second, and state 0 shows centred text
  // with no bar.
  list_->SetRowState(0, 2);
  list_->SetRowProgress(0, 0.5);
  list_->SetRowState(1, 1);
  list_->SetRowProgress(1, 0.0);
  list_->SetItemText(2, 1, "");  // state 0: the text centred, no bar
  list_->SetRowState(3, 1);
  list_->SetRowProgress(3, 1.0);
  EXPECT_TRUE(list_->SetRowIcon(0, 364, "PNG"));
  // Row 9 does not exist, so no icon is set.
  EXPECT_FALSE(list_->SetRowIcon(9, 364, "PNG"));
  window_.show();
  const QRect bar = list_->GetProgressBarRect(0);
  // As wide as the track image, as high as the fill image, centred in the
  // 288-pixel cell that starts at x 250.
  const qn::skin::SkinEntry* track_entry = qn::skin::FindSkinEntry(462, "PNG");
  const qn::skin::SkinEntry* fill_entry = qn::skin::FindSkinEntry(463, "PNG");
  ASSERT_TRUE(track_entry != nullptr && fill_entry != nullptr);
  ASSERT_EQ(bar.size(), QSize(track_entry->width, fill_entry->height));
  // For example, a track 200 px wide gives 250 + (288 - 200 + 1) / 2 = 250 + 44 = 294.
  EXPECT_EQ(bar.left(), 250 + (288 - bar.width() + 1) / 2);
  // At progress 0.5 these two points fall in the filled and unfilled halves.
  const int quarter = bar.left() + bar.width() / 4, three_quarters = bar.left() + bar.width() * 3 / 4;
  const unsigned track = 462, fill = 463, none = 0;
  struct Case {
    const char* what;
    int x, row;
    unsigned image;
  } cases[] = {
      {"half filled: left half", quarter, 0, fill},
      {"half filled: right half", three_quarters, 0, track},
      {"empty bar", quarter, 1, track},
      {"full bar", three_quarters, 3, fill},
      {"state 2: first direction image", 250 + 10 + 8, 0, 451u},
      {"other state: second image", 250 + 10 + 8, 1, 452u},
      {"state 0: no bar", quarter, 2, none},
      {"row icon from x 37", 37 + 8, 0, 364u},
  };
  for (const Case& c : cases) EXPECT_EQ(At(c.x, Mid(c.row)), c.image) << c.what;
  // Unlike the sync list, a missing row reads state 0 here, not -1.
  EXPECT_EQ(list_->GetRowState(9), 0);
  EXPECT_DOUBLE_EQ(list_->GetRowProgress(0), 0.5);
}

// A counting list: which cells a progress update repaints.
class CountingTransfer : public CQoListTransfer {
 public:
  using CQoListTransfer::CQoListTransfer;
  std::vector<std::pair<int, int>> painted;

 protected:
  // Each (row, column) is recorded before drawing is delegated, so a test sees exactly which cells
  // a repaint touched.
  void DrawSubItem(QPainter* p, int row, int column, const QRect& cell) override {
    painted.emplace_back(row, column);
    CQoListTransfer::DrawSubItem(p, row, column, cell);
  }
};

TEST_F(TransferListTest, ProgressRepaintsOnlyItsCellAndLongNamesShowTheirText) {
  QWidget window;
  window.resize(600, 300);
  auto* list = new CountingTransfer(&window);
  list->setGeometry(0, 0, 600, 300);
  // Column 0 spans 0 to 99 and the rest are 150 px each, so the long name cannot fit.
  for (int c = 0; c < 4; ++c) list->InsertColumn(c, "", c == 0 ? 100 : 150);
  list->SetRowHeight(kRow);
  const QString long_name = "a very long file name that does not fit into its column.txt";
  list->InsertItem(0, long_name);
  list->InsertItem(1, "short");
  list->SetRowState(1, 1);
  window.show();
  QApplication::processEvents();
  // The first paint is discarded, so only cells repainted by the update are counted.
  list->painted.clear();
  list->SetRowProgress(1, 0.3);
  QApplication::processEvents();
  EXPECT_EQ(list->painted, (std::vector<std::pair<int, int>>{{1, 1}}));
  MoveTo(list->viewport(), QPoint(50, Mid(0)));
  EXPECT_EQ(list->GetToolTipText(), long_name);
  // y 2 is inside the 4 px margin at the row's top, so there is no tooltip.
  MoveTo(list->viewport(), QPoint(50, 2));  // within 4 px of the row's top
  EXPECT_EQ(list->GetToolTipText(), "");
  MoveTo(list->viewport(), QPoint(50, Mid(1)));
  EXPECT_EQ(list->GetToolTipText(), "short");
  list->DeleteAllRows();
  EXPECT_EQ(list->GetItemCount(), 0);
  // After every row is deleted, row 0's state reads 0.
  EXPECT_EQ(list->GetRowState(0), 0);
}

TEST(BackupListTest, CellsByPixelAndHotZones) {
  QtTestApp();
  QWidget window;
  window.resize(700, 200);
  auto* list = new CQoListBackup(&window);
  list->setGeometry(0, 0, 700, 200);
  const int widths[] = {300, 150, 100, 80, 60};
  // Column left edges become 0, 300, 450, 550 and 630.
  for (int c = 0; c < 5; ++c) list->InsertColumn(c, "", widths[c]);
  list->SetRowHeight(kRow);
  list->InsertItem(0, "Backup");
  list->SetItemText(0, 1, "Done\n2 files");
  list->SetItemImage(0, 533, "PNG");
  EXPECT_TRUE(list->SetRowImage(0, 402, "PNG"));
  // Image id 0 is rejected.
  EXPECT_FALSE(list->SetRowImage(0, 0, "PNG"));
  EXPECT_TRUE(list->SetRowStateImage(0, 403, "PNG"));
  EXPECT_TRUE(list->SetDefaultImage(0, 367, "PNG"));
  EXPECT_FALSE(list->SetDefaultImage(0, 0, "PNG"));
  window.show();
  SkinTrace trace;
  trace.Repaint(list->viewport());
  const QWidget* cells = list->viewport();
  EXPECT_EQ(trace.IdAt(cells, {44 + 16, Mid(0)}), 533u);
  // 300 - 5 - 8 = 287, the middle of a 16 px icon that ends 5 px short of column 1.
  EXPECT_EQ(trace.IdAt(cells, {300 - 5 - 8, Mid(0)}), 402u);  // right icon ends 5 px early
  EXPECT_EQ(trace.IdAt(cells, {300 + 8 + 8, Mid(0)}), 403u);
  EXPECT_EQ(trace.IdAt(cells, {630 + 8, Mid(0)}), 367u);
  // x 644 is inside the first 15 px of column 4, which starts at 630, while 646 is past it.
  MoveTo(list->viewport(), QPoint(630 + 14, Mid(0)));
  EXPECT_EQ(list->viewport()->cursor().shape(), Qt::PointingHandCursor);
  MoveTo(list->viewport(), QPoint(630 + 16, Mid(0)));
  EXPECT_EQ(list->viewport()->cursor().shape(), Qt::ArrowCursor);
  // x 560 falls in column 3 (550 to 629), which is a hot zone as a whole.
  MoveTo(list->viewport(), QPoint(560, Mid(0)));
  EXPECT_EQ(list->viewport()->cursor().shape(), Qt::PointingHandCursor);
  list->DeleteAllRows();
  // Deleting the rows releases both row images from the cache.
  EXPECT_EQ(CSkinCache::GetInstance().GetRefCount(402, "PNG"), 0);
  EXPECT_EQ(CSkinCache::GetInstance().GetRefCount(403, "PNG"), 0);
}

}  // namespace
