/*
 * Tests an overlay that attaches to a scroll area's native scroll bar and paints skin images over
 * it. The fixture fills a list with 200 rows inside a window and processes events, so the list has
 * a scroll range before any overlay attaches. Attach checks its host, makes the overlay a child of
 * the host's parent and leaves it empty. UpdateFromHost then copies the native bar's geometry and
 * value into it. Overlays are created with new and attached, so the window, as their Qt parent,
 * deletes them.
 */
#include "ui/kit/CQoScrollBar.h"

#include <gtest/gtest.h>

#include <QListWidget>
#include <QScrollBar>
#include <QStyle>

#include <set>

#include "KitTestUtil.h"
#include "SkinTrace.h"

namespace {

using namespace qn::test;

class ScrollBarOverlayTest : public KitTest {
 protected:
  void SetUp() override {
    window_.resize(300, 300);
    list_ = new QListWidget(&window_);
    for (int i = 0; i < 200; ++i) list_->addItem(QString("row %1").arg(i));
    list_->setGeometry(10, 10, 200, 250);
    window_.show();
    QApplication::processEvents();  // the list lays its items out later
  }
  QWidget window_;
  QListWidget* list_ = nullptr;
};

TEST_F(ScrollBarOverlayTest, AttachRefusesBadArguments) {
  CQoScrollBar overlay;
  EXPECT_FALSE(overlay.Attach(nullptr, 1, 0));
  // Orientation value 2 is refused.
  EXPECT_FALSE(overlay.Attach(list_, 2, 0));
  QListWidget orphan;
  // A host without a parent widget is refused.
  EXPECT_FALSE(overlay.Attach(&orphan, 1, 0));
  EXPECT_TRUE(overlay.Attach(list_, 1, 0));
  EXPECT_EQ(overlay.parentWidget(), &window_);
  // Attach alone gives the overlay no size; that waits for UpdateFromHost.
  EXPECT_TRUE(overlay.size().isEmpty());
}

// The overlay lies on the native bar, paints arrows, track and thumb pieces
// there, and lets the mouse through to the native bar.
TEST_F(ScrollBarOverlayTest, CoversTheNativeBarAndFollowsItsThumb) {
  auto* overlay = new CQoScrollBar;
  ASSERT_TRUE(overlay->Attach(list_, CQoScrollBar::kVertical, 0));
  overlay->UpdateFromHost();
  QScrollBar* native = list_->verticalScrollBar();
  ASSERT_TRUE(native->isVisible());
  ASSERT_GT(native->maximum(), 0);
  EXPECT_EQ(overlay->geometry(), QRect(native->mapTo(&window_, QPoint(0, 0)), native->size()));
  // The overlay is transparent to the mouse, so childAt at its centre finds a widget beneath it,
  // and presses reach the native bar.
  EXPECT_TRUE(overlay->testAttribute(Qt::WA_TransparentForMouseEvents));
  const QPoint inside = overlay->geometry().center();
  EXPECT_NE(window_.childAt(inside), overlay);

  const int w = overlay->width(), h = overlay->height();
  SkinTrace trace;
  trace.Repaint(overlay);
  // The expected ids are checked at the top arrow, at the bottom arrow and on the track below the
  // thumb while the value is 0.
  EXPECT_EQ(trace.IdAt(overlay, {w / 2, 1}), 259u);
  EXPECT_EQ(trace.IdAt(overlay, {w / 2, h - 2}), 258u);
  EXPECT_EQ(trace.IdAt(overlay, {w / 2, h - 30}), 264u);  // track below the thumb at the top
  // The overlay reads the native value only in UpdateFromHost, so it is called again before the
  // repaint.
  native->setValue(native->maximum());
  overlay->UpdateFromHost();
  trace.Repaint(overlay);
  EXPECT_EQ(trace.IdAt(overlay, {w / 2, h / 3}), 264u);
  // Somewhere near the bottom now: the thumb's end cap.
  bool end_cap = false;
  for (int y = h / 2; y < h; ++y) end_cap = end_cap || trace.IdAt(overlay, {w / 2, y}) == 260u;
  EXPECT_TRUE(end_cap);
}

TEST_F(ScrollBarOverlayTest, HorizontalBar) {
  // A 300-character item together with the always-on policy gives the list a horizontal range.
  list_->addItem(QString(300, QChar('w')));
  list_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  QApplication::processEvents();  // the list lays its items out later
  ASSERT_GT(list_->horizontalScrollBar()->maximum(), 0);
  auto* overlay = new CQoScrollBar;
  ASSERT_TRUE(overlay->Attach(list_, CQoScrollBar::kHorizontal, 0));
  overlay->UpdateFromHost();
  QScrollBar* native = list_->horizontalScrollBar();
  ASSERT_TRUE(native->isVisible());
  EXPECT_EQ(overlay->geometry(), QRect(native->mapTo(&window_, QPoint(0, 0)), native->size()));
  SkinTrace trace;
  trace.Repaint(overlay);
  const int w = overlay->width(), h = overlay->height();
  EXPECT_EQ(trace.IdAt(overlay, {1, h / 2}), 251u);
  EXPECT_EQ(trace.IdAt(overlay, {w - 2, h / 2}), 252u);
  // Along the middle line: track, both caps and the middle of the thumb.
  std::set<unsigned> seen;
  for (int x = 0; x < w; ++x) seen.insert(trace.IdAt(overlay, {x, h / 2}));
  // All four ids must appear somewhere along the middle line, in any order.
  for (unsigned id : {257u, 254u, 253u, 256u}) EXPECT_TRUE(seen.count(id)) << id;
}

TEST_F(ScrollBarOverlayTest, ShortBarShowsNoThumb) {
  // At 44 px the bar is too short for a thumb between its arrows, so none of the thumb's ids may
  // appear at any y.
  list_->setGeometry(10, 10, 200, 44);
  auto* overlay = new CQoScrollBar;
  ASSERT_TRUE(overlay->Attach(list_, CQoScrollBar::kVertical, 0));
  overlay->UpdateFromHost();
  ASSERT_LE(overlay->height(), 45);
  SkinTrace trace;
  trace.Repaint(overlay);
  for (int y = 0; y < overlay->height(); ++y) {
    const unsigned shown = trace.IdAt(overlay, {overlay->width() / 2, y});
    for (unsigned id : {263u, 261u, 260u, 262u}) ASSERT_NE(shown, id) << y;
  }
}

}  // namespace
