#include "ui/kit/CListBoxEx.h"
#include "ui/kit/CUpdateStatic.h"

#include <gtest/gtest.h>

#include <QFontMetrics>
#include <QWheelEvent>
#include <vector>

#include "KitTestUtil.h"
#include "SkinTrace.h"
#include "ui/kit/CListBoxClickEvent.h"
#include "ui/kit/CSkinCache.h"
#include "ui/kit/QoLook.h"

namespace {

using namespace qn::test;

// Records the item clicks its list posts.
class Parent : public QWidget {
 public:
  std::vector<int> clicks;

 protected:
  bool event(QEvent* e) override {
    if (e->type() == CListBoxClickEvent::EventType()) {
      clicks.push_back(static_cast<CListBoxClickEvent*>(e)->GetIndex());
      return true;
    }
    return QWidget::event(e);
  }
};

// The preview window's path list: bordered, hover image 247 with margins,
// items 25 px high, three path segments each with an icon.
class ListBoxTest : public KitTest {
 protected:
  void SetUp() override {
    list_ = new CListBoxEx(&parent_);
    list_->setGeometry(0, 0, 200, 120);
    const QMargins m(3, 3, 3, 3);
    ASSERT_TRUE(list_->SetHoverImage(247, "PNG", &m));
    list_->SetItemHeight(25);
    for (const char* name : {"/", "home", "photos"}) {
      list_->AddString(name);
      ASSERT_TRUE(list_->AddItemImage(358, "PNG"));
    }
    parent_.resize(200, 120);
    parent_.show();
  }
  QRgb At(int x, int y) { return Picture(list_).pixel(x, y); }
  unsigned Image(int x, int y) { return ImageAt(list_, x, y); }

  Parent parent_;
  CListBoxEx* list_ = nullptr;
};

TEST_F(ListBoxTest, ItemsFormOneFramedBoxWithStripAndIcon) {
  EXPECT_EQ(list_->GetDrawingStyle(), CListBoxEx::kBordered);
  EXPECT_EQ(list_->GetItemRect(1), QRect(0, 25, 200, 25));
  const QRgb frame = QoColor(CListBoxEx::kFrameColour).rgb();
  const QRgb strip = QoColor(CListBoxEx::kStripColour).rgb();
  // Top edge only on the first item, bottom edge only on the last.
  EXPECT_EQ(At(100, 0), frame);
  EXPECT_NE(At(100, 24), frame);
  EXPECT_NE(At(100, 25), frame);
  EXPECT_NE(At(100, 49), frame);
  EXPECT_NE(At(100, 50), frame);
  EXPECT_EQ(At(100, 74), frame);
  for (int y : {12, 37, 62}) {
    EXPECT_EQ(At(0, y), frame) << y;
    EXPECT_EQ(At(199, y), frame) << y;
    EXPECT_EQ(At(3, y), strip) << y;
    EXPECT_EQ(Image(14, y), 358u) << y;  // the icon in 14 x 12 from x 7
    EXPECT_EQ(At(22, y), strip) << y;
  }
  EXPECT_EQ(At(100, 100), qRgb(255, 255, 255));  // below the items
}

TEST_F(ListBoxTest, HoverPaintsTheHoverImageAndLeaveClearsIt) {
  const QRgb strip = QoColor(CListBoxEx::kStripColour).rgb();
  MoveTo(list_->viewport(), QPoint(150, 30));
  EXPECT_EQ(list_->GetHoveredItem(), 1);
  EXPECT_EQ(Image(25, 37), 247u);
  EXPECT_EQ(At(25, 12), strip);
  MoveTo(list_->viewport(), QPoint(150, 100));
  EXPECT_EQ(list_->GetHoveredItem(), -1);
  MoveTo(list_->viewport(), QPoint(150, 60));
  EXPECT_EQ(list_->GetHoveredItem(), 2);
  Leave(list_->viewport());
  EXPECT_EQ(list_->GetHoveredItem(), -1);
  EXPECT_EQ(At(25, 62), strip);
}

TEST_F(ListBoxTest, PressOnAnItemPostsItsIndexAndSelectsIt) {
  Press(list_->viewport(), QPoint(100, 30));
  Release(list_->viewport(), QPoint(100, 30));
  EXPECT_TRUE(parent_.clicks.empty());  // posted
  QCoreApplication::sendPostedEvents(&parent_);
  EXPECT_EQ(parent_.clicks, std::vector<int>{1});
  EXPECT_EQ(list_->currentRow(), 1);
  // Below the last item nothing is reported.
  Press(list_->viewport(), QPoint(100, 110));
  Release(list_->viewport(), QPoint(100, 110));
  QCoreApplication::sendPostedEvents(&parent_);
  EXPECT_EQ(parent_.clicks, std::vector<int>{1});
}

TEST_F(ListBoxTest, IconsGoBackToTheCacheAndMissingOnesAreSkipped) {
  CSkinCache& cache = CSkinCache::GetInstance();
  const int held = cache.GetRefCount(358, "PNG");
  EXPECT_GE(held, 3);
  list_->AddString("none");
  EXPECT_FALSE(list_->AddItemImage(99999, "PNG"));
  EXPECT_EQ(list_->GetIconCount(), 3);
  QCoreApplication::processEvents();  // lays the new item out
  EXPECT_EQ(At(14, 87), QoColor(CListBoxEx::kStripColour).rgb());  // drawn without an icon
  list_->ResetContent();
  EXPECT_EQ(list_->count(), 0);
  EXPECT_EQ(list_->GetIconCount(), 0);
  EXPECT_EQ(cache.GetRefCount(358, "PNG"), held - 3);
  Picture(list_);  // an empty list paints nothing and does not fail
}

TEST(ListBoxPlainTest, PlainStyleDrawsTheIconAtItsOwnSize) {
  QtTestApp();
  CListBoxEx list;
  list.SetDrawingStyle(CListBoxEx::kPlain);
  list.resize(200, 64);
  list.AddString("file");
  ASSERT_TRUE(list.AddItemImage(362, "PNG"));  // 32 x 32 in an item of 32
  list.show();
  SkinTrace trace;
  const QImage pic = Picture(&list);
  EXPECT_EQ(trace.IdAt(&list, {1, 16}), 362u);
  EXPECT_EQ(trace.IdAt(&list, {30, 16}), 362u);
  EXPECT_EQ(pic.pixel(40, 2), qRgb(255, 255, 255));
}

// Release notes in the update dialog's view, 360 x 150.
class UpdateStaticTest : public KitTest {
 protected:
  void SetUp() override {
    view_.resize(360, 150);
    view_.show();
  }
  static int Wrapped(const QString& text, int width) {
    const QFontMetrics fm(CSkinCache::GetInstance().NormalFont());
    return fm.boundingRect(QRect(0, 0, width, 1 << 24), Qt::TextWordWrap | Qt::AlignLeft | Qt::AlignTop, text)
        .height();
  }
  void Wheel(int delta) {
    QWheelEvent ev(QPointF(50, 50), QPointF(view_.mapToGlobal(QPoint(50, 50))), QPoint(),
                   QPoint(0, delta), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(&view_, &ev);
  }
  // The first row holding a dark pixel, -1 for none.
  int FirstTextRow() {
    const QImage pic = Picture(&view_);
    for (int y = 0; y < pic.height(); ++y) {
      for (int x = 0; x < pic.width() - 10; ++x) {
        if (qGray(pic.pixel(x, y)) < 128) return y;
      }
    }
    return -1;
  }
  CUpdateStatic view_;
};

TEST_F(UpdateStaticTest, ShortNotesShowNoBarAndLongOnesScrollByTheWheel) {
  view_.SetWindowText("Fixed a crash.");
  EXPECT_FALSE(view_.GetScrollBar().IsVisible());
  const int first = FirstTextRow();
  EXPECT_GE(first, 2);
  EXPECT_LT(first, 16);

  QString notes;
  for (int i = 1; i <= 20; ++i) notes += QString("%1. Line of the release notes\n").arg(i);
  view_.SetWindowText(notes);
  EXPECT_TRUE(view_.GetScrollBar().IsVisible());
  EXPECT_EQ(view_.GetTextRect().topLeft(), QPoint(2, 0));
  EXPECT_EQ(view_.GetTextRect().width(), 360 - 12);
  Wheel(-120);
  EXPECT_EQ(view_.GetContentOffset(), -40);
  Wheel(-120);
  EXPECT_EQ(view_.GetContentOffset(), -80);
  Wheel(120);
  EXPECT_EQ(view_.GetContentOffset(), -40);
}

TEST_F(UpdateStaticTest, RangeFollowsTheTextAsItIsWrappedBesideTheBar) {
  // One long paragraph: 8 px less width wraps it into more lines.
  QString notes;
  int narrow = 0;
  for (const char* word : {"a ", "ab ", "abc ", "word ", "words "}) {
    notes.clear();
    for (int i = 0; i < 600; ++i) notes += word;
    narrow = Wrapped(notes, 360 - 12);
    if (narrow > Wrapped(notes, 360 - 4)) break;
  }
  ASSERT_GT(narrow, Wrapped(notes, 360 - 4));

  view_.SetWindowText(notes);
  EXPECT_EQ(view_.GetScrollBar().GetRange(), narrow - 150);
  for (int i = 0; i < 200; ++i) Wheel(-120);  // to the end
  EXPECT_EQ(view_.GetContentOffset(), -(narrow - 150));
  EXPECT_EQ(view_.GetTextRect().bottom() + 1, 150);  // the last line ends at the bottom

  // New, short text while scrolled: back to the top at once, no bar.
  view_.SetWindowText("Short.");
  EXPECT_FALSE(view_.GetScrollBar().IsVisible());
  EXPECT_EQ(view_.GetContentOffset(), 0);
  // A taller view needs no bar either.
  view_.SetWindowText(notes);
  view_.resize(360, narrow + 10);
  EXPECT_FALSE(view_.GetScrollBar().IsVisible());
}

}  // namespace
