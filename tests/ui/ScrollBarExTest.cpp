#include "ui/kit/CQoScrollBarEx.h"

#include <gtest/gtest.h>

#include <QPainter>
#include <QTimerEvent>
#include <QWheelEvent>

#include "KitTestUtil.h"
#include "SkinTrace.h"
#include "ui/kit/CQoScrollEvent.h"

namespace {

using namespace qn::test;
using Code = CQoScrollEvent::Code;

// A host that follows the host protocol, with content of a given height, and
// records what the bar sends.
class Host : public QWidget {
 public:
  explicit Host(int content_height) : content_height_(content_height) {
    resize(200, 200);
    setMouseTracking(true);
    const QRect r(width() - 8, 0, 8, height());
    bar.Init(this, 1, &r, false, false);
    bar.SetTrackImages(532, 532, 532, 532, "PNG");
    bar.SetUpArrowImages(528, 527, 526, 528, "PNG");
    bar.SetDownArrowImages(525, 524, 523, 525, "PNG");
    QMargins m(4, 4, 4, 4);
    bar.SetThumbImages(531, 530, 529, 531, "PNG", &m);
    bar.ShowUpArrow(true);
    bar.ShowDownArrow(true);
    CheckContent();
  }
  ~Host() override { bar.Reset(); }

  void CheckContent() {
    if (content_height_ > height()) {
      bar.SetRange(content_height_ - height());
      ScrollBy(0);
      bar.SetVisible(true);
    } else {
      offset = 0;
      bar.SetPos(0);
      bar.SetVisible(false);
    }
  }
  void ScrollBy(int delta) {
    if (!bar.IsVisible() || !bar.IsEnabled()) return;
    bar.SetPos(bar.GetPos() + delta);
    offset = -bar.GetPos();
  }
  bool event(QEvent* e) override {
    if (e->type() == CQoScrollEvent::EventType()) {
      auto* s = static_cast<CQoScrollEvent*>(e);
      codes.push_back(s->GetCode());
      switch (s->GetCode()) {
        case Code::kLineUp: ScrollBy(-24); break;
        case Code::kLineDown: ScrollBy(24); break;
        case Code::kPageUp: ScrollBy(-height()); break;
        case Code::kPageDown: ScrollBy(height()); break;
        case Code::kThumbTrack: ScrollBy(0); break;
        default: return true;
      }
      update();
      return true;
    }
    return QWidget::event(e);
  }
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.fillRect(rect(), Qt::white);
    bar.Draw(&p);
  }
  void mousePressEvent(QMouseEvent* e) override { bar.HandleMouseDown(e->position().toPoint()); }
  void mouseReleaseEvent(QMouseEvent* e) override { bar.HandleMouseUp(e->position().toPoint()); }
  void mouseMoveEvent(QMouseEvent* e) override { bar.HandleMouseMove(e->position().toPoint()); }
  void leaveEvent(QEvent*) override { bar.HandleMouseLeave(); }
  // Ticks are driven by the tests themselves (Tick), not by the clock.
  void timerEvent(QTimerEvent*) override {}
  void wheelEvent(QWheelEvent* e) override {
    ScrollBy(e->angleDelta().y() < 0 ? 100 : -100);
    update();
  }
  void Tick(int n = 1) {
    for (int i = 0; i < n; ++i) bar.HandleTimer(bar.GetTimerId());
  }

  CQoScrollBarEx bar;
  int offset = 0;
  std::vector<int> codes;
  int content_height_;
};

class ScrollBarExTest : public KitTest {};

// Layout numbers for a table of bars, ranges and positions (vertical bar at
// x 0, top 0, 8 px wide).
TEST_F(ScrollBarExTest, LayoutTable) {
  struct Case {
    int height, range, pos;
    bool up, down;
    QRect first, second, thumb;
  } cases[] = {
      // Range 100 on 200 px: track 184, thumb 184 * 200 / 300 = 122; at 50 its top is 39.
      {200, 100, 50, true, true, {0, 0, 8, 8}, {0, 192, 8, 8}, {0, 39, 8, 122}},
      {200, 100, 0, true, true, {0, 0, 8, 8}, {0, 192, 8, 8}, {0, 8, 8, 122}},
      {200, 100, 100, true, true, {0, 0, 8, 8}, {0, 192, 8, 8}, {0, 70, 8, 122}},
      // A very large range still leaves a thumb as long as the bar is wide.
      {200, 1000000, 500000, true, true, {0, 0, 8, 8}, {0, 192, 8, 8}, {0, 96, 8, 8}},
      // Range 0: the thumb fills the track.
      {200, 0, 0, true, true, {0, 0, 8, 8}, {0, 192, 8, 8}, {0, 8, 8, 184}},
      // A bar 12 px long: two arrows of 6 px, no thumb.
      {12, 100, 0, true, true, {0, 0, 8, 6}, {0, 6, 8, 6}, {}},
      // Without arrows the track is the whole bar.
      {200, 100, 50, false, false, {0, 0, 0, 0}, {0, 200, 0, 0}, {0, 33, 8, 133}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.height << " px, range " << c.range << " pos " << c.pos);
    CQoScrollBarEx bar;
    const QRect r(0, 0, 8, c.height);
    bar.Init(nullptr, 1, &r, false, true);
    bar.ShowUpArrow(c.up);
    bar.ShowDownArrow(c.down);
    bar.SetRange(c.range);
    bar.SetPos(c.pos);
    if (c.up) {
      EXPECT_EQ(bar.GetFirstArrowRect(), c.first);
    }
    if (c.down) {
      EXPECT_EQ(bar.GetSecondArrowRect(), c.second);
    }
    EXPECT_EQ(bar.GetThumbRect(), c.thumb);
  }
  // A horizontal bar is the same with the axes exchanged.
  CQoScrollBarEx h;
  const QRect r(0, 0, 200, 8);
  h.Init(nullptr, 1, &r, true, true);
  h.SetRange(100);
  h.SetPos(50);
  EXPECT_EQ(h.GetThumbRect(), QRect(39, 0, 122, 8));
  EXPECT_EQ(h.GetSecondArrowRect(), QRect(192, 0, 8, 8));
}

TEST_F(ScrollBarExTest, RangeAndPositionClamp) {
  CQoScrollBarEx bar;
  const QRect r(0, 0, 8, 200);
  bar.Init(nullptr, 1, &r, false, true);
  bar.SetRange(100);
  bar.SetPos(150);
  EXPECT_EQ(bar.GetPos(), 100);
  bar.SetRange(40);
  EXPECT_EQ(bar.GetPos(), 40);
  bar.SetPos(-5);
  EXPECT_EQ(bar.GetPos(), 0);
  bar.SetPos(30);
  bar.SetRange(-10);
  EXPECT_EQ(bar.GetRange(), 0);
  EXPECT_EQ(bar.GetPos(), 0);
}

TEST_F(ScrollBarExTest, HostProtocolShowsTheBarOnlyForTallContent) {
  Host small(150);
  EXPECT_FALSE(small.bar.IsVisible());
  Host tall(500);
  EXPECT_TRUE(tall.bar.IsVisible());
  EXPECT_EQ(tall.bar.GetRange(), 300);
  QWheelEvent down(QPointF(10, 10), QPointF(10, 10), QPoint(), QPoint(0, -120), Qt::NoButton,
                   Qt::NoModifier, Qt::NoScrollPhase, false);
  QApplication::sendEvent(&tall, &down);
  EXPECT_EQ(tall.offset, -100);
  // The bar is painted last, at the right edge.
  tall.show();
  SkinTrace trace;
  QImage pic = Picture(&tall);
  EXPECT_EQ(trace.IdAt(&tall, {196, 2}), 528u);
  EXPECT_EQ(trace.IdAt(&tall, {196, 197}), 525u);
  const QRect thumb = tall.bar.GetThumbRect();
  EXPECT_EQ(trace.IdAt(&tall, {196, thumb.center().y()}), 531u);
  // Hovering the thumb swaps its image.
  MoveTo(&tall, QPoint(196, thumb.center().y()));
  EXPECT_EQ(ImageAt(&tall, 196, thumb.center().y()), 530u);
}

// Holding an arrow: one line at the press, nothing for five ticks (250 ms),
// then one per tick until the release.
TEST_F(ScrollBarExTest, HoldingAnArrowRepeatsAfterTheSixthTick) {
  Host host(1000);
  Press(&host, QPoint(196, 196));
  EXPECT_EQ(host.codes, std::vector<int>{Code::kLineDown});
  ASSERT_NE(host.bar.GetTimerId(), 0);
  host.Tick(5);
  EXPECT_EQ(host.codes.size(), 1u);
  host.Tick(3);
  EXPECT_EQ(host.codes, (std::vector<int>{1, 1, 1, 1}));
  EXPECT_EQ(host.offset, -96);
  Release(&host, QPoint(196, 196));
  EXPECT_EQ(host.bar.GetTimerId(), 0);
  host.bar.HandleTimer(12345);
  EXPECT_EQ(host.codes.size(), 4u);
}

// Holding the track below the thumb pages down until the thumb passes the pointer.
TEST_F(ScrollBarExTest, HoldingTheTrackPagesUntilTheThumbReachesThePointer) {
  Host host(2000);
  const int y = 150;
  ASSERT_GT(y, host.bar.GetThumbRect().bottom());
  Press(&host, QPoint(196, y));
  EXPECT_EQ(host.codes, std::vector<int>{Code::kPageDown});
  host.Tick(40);
  const QRect thumb = host.bar.GetThumbRect();
  EXPECT_LE(thumb.y(), y);
  EXPECT_GT(thumb.y() + thumb.height(), y);
  const size_t sent = host.codes.size();
  EXPECT_GT(sent, 1u);
  host.Tick(10);
  EXPECT_EQ(host.codes.size(), sent);  // stopped while the button stays down
  for (int c : host.codes) EXPECT_EQ(c, Code::kPageDown);
  Release(&host, QPoint(196, y));
}

// Dragging sends only thumb-track requests, one per tick, also without
// movement; the release sends nothing.
TEST_F(ScrollBarExTest, DraggingTheThumbFollowsThePointerPerTick) {
  Host host(400);  // range 200
  const QRect thumb = host.bar.GetThumbRect();
  const QPoint grip(196, thumb.center().y());
  Press(&host, grip);
  EXPECT_TRUE(host.codes.empty());
  host.Tick(2);
  EXPECT_EQ(host.codes, (std::vector<int>{5, 5}));
  EXPECT_EQ(host.bar.GetPos(), 0);
  DragTo(&host, grip + QPoint(0, 20));
  EXPECT_EQ(host.bar.GetPos(), 0);  // moves on the next tick only
  host.Tick();
  // travel = 200 - thumb - 16
  const int travel = 200 - thumb.height() - 16;
  EXPECT_EQ(host.bar.GetPos(), 20 * 200 / travel);
  EXPECT_EQ(host.offset, -host.bar.GetPos());
  Release(&host, grip + QPoint(0, 20));
  EXPECT_EQ(host.codes, (std::vector<int>{5, 5, 5}));
}

// A thumb as long as its track has no travel: dragging it moves nothing (it
// used to divide by the empty or negative travel), and with range 0 the
// position stays 0.
TEST_F(ScrollBarExTest, ThumbWithoutTravelScrollsNowhere) {
  struct Case { int range; bool arrows; } cases[] = {{1, false}, {3, false}, {0, true}, {0, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "range " << c.range << " arrows " << c.arrows);
    Host host(200 + c.range);
    host.bar.SetVisible(true);
    host.bar.ShowUpArrow(c.arrows);
    host.bar.ShowDownArrow(c.arrows);
    host.bar.SetPos(0);
    const QRect thumb = host.bar.GetThumbRect();
    ASSERT_FALSE(thumb.isEmpty());
    Press(&host, QPoint(196, thumb.center().y()));
    // Dragging up from the start never scrolls down.
    DragTo(&host, QPoint(196, thumb.center().y() - 40));
    host.Tick();
    EXPECT_EQ(host.bar.GetPos(), 0);
    for (int dy : {40, 150}) {
      DragTo(&host, QPoint(196, thumb.center().y() + dy));
      host.Tick();
      EXPECT_GE(host.bar.GetPos(), 0);
      EXPECT_LE(host.bar.GetPos(), c.range);
    }
    Release(&host, QPoint(196, 150));
  }
}

TEST_F(ScrollBarExTest, HidingTheBarEndsAPress) {
  Host host(1000);
  Press(&host, QPoint(196, 2));
  ASSERT_NE(host.bar.GetTimerId(), 0);
  host.bar.SetVisible(false);
  EXPECT_EQ(host.bar.GetTimerId(), 0);
  host.bar.SetVisible(true);
  host.Tick(10);
  EXPECT_EQ(host.codes.size(), 1u);
  // A disabled or hidden bar takes no press at all.
  host.bar.SetVisible(false);
  Press(&host, QPoint(196, 2));
  EXPECT_EQ(host.codes.size(), 1u);
}

TEST_F(ScrollBarExTest, WithoutAHostTheBarMovesItself) {
  CQoScrollBarEx bar;
  const QRect r(0, 0, 8, 200);
  bar.Init(nullptr, 1, &r, false, true);
  bar.SetRange(1000);
  bar.HandleMouseDown(QPoint(4, 196));
  EXPECT_EQ(bar.GetPos(), 8);
  bar.HandleMouseUp(QPoint(4, 196));
  bar.HandleMouseDown(QPoint(4, 180));
  EXPECT_EQ(bar.GetPos(), 208);
  bar.HandleMouseUp(QPoint(4, 180));
  bar.Reset();
  EXPECT_EQ(bar.GetRange(), 0);
  EXPECT_TRUE(bar.IsVisible());
}

}  // namespace
