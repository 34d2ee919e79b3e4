/*
 * Implements the scroll host, a widget that owns a CQoScrollBarEx, places it along its right edge
 * on every resize, hands mouse and timer events to it, and turns the bar's CQoScrollEvent
 * requests, wheel turns and content checks into a content offset. The offset is always set to
 * minus the bar's position after the bar has clamped it, so the bar alone bounds how far the
 * content can scroll.
 */
#include "ui/kit/CQoScrollHost.h"

#include <QMouseEvent>
#include <QTimerEvent>
#include <QWheelEvent>

#include "ui/kit/CQoScrollEvent.h"

CQoScrollHost::CQoScrollHost(QWidget* parent, int bar_top) : QWidget(parent), bar_top_(bar_top) {
  setMouseTracking(true);
  setAttribute(Qt::WA_OpaquePaintEvent);
  PlaceBar();
  bar_.SetStandardImages();
}

CQoScrollHost::~CQoScrollHost() { bar_.Reset(); }

void CQoScrollHost::PlaceBar() {
  // The bar's height is never negative: with bar_top 30 and a 20 px tall window it is 0.
  const QRect r(width() - kBarWidth, bar_top_, kBarWidth, std::max(0, height() - bar_top_));
  // Init sets visibility again, so the current visibility is carried over; while the previous
  // rectangle is invalid, as before the window has a size, the bar stays hidden.
  const bool visible = bar_.IsVisible() && bar_.GetRect().isValid();
  bar_.Init(this, 1, &r, false, visible);
  bar_.ShowUpArrow(true);  // lays the bar out again
}

void CQoScrollHost::resizeEvent(QResizeEvent* event) {
  PlaceBar();
  QWidget::resizeEvent(event);
}

int CQoScrollHost::ContentWidth() const {
  return bar_.IsVisible() ? width() - bar_.GetRect().width() : width();
}

// Example: content 1000 px tall in a 300 px window gives range 700. ScrollBy runs before
// SetVisible, so on the first showing it returns early and the offset stays as it was.
void CQoScrollHost::CheckContent(int content_height) {
  if (content_height > height()) {
    bar_.SetRange(content_height - height());
    ScrollBy(0);
    bar_.SetVisible(true);
  } else {
    offset_ = 0;
    bar_.SetPos(0);
    bar_.SetVisible(false);
  }
}

void CQoScrollHost::ScrollBy(int delta) {
  if (!bar_.IsVisible() || !bar_.IsEnabled()) return;
  // The offset is read back from the bar instead of being added up from delta: at position 650 of
  // 700, +100 stops at 700 and the offset becomes -700.
  bar_.SetPos(bar_.GetPos() + delta);
  offset_ = -bar_.GetPos();
}

bool CQoScrollHost::event(QEvent* event) {
  // The event is consumed even for a code ScrollDelta rejects, so it never reaches QWidget::event.
  if (event->type() == CQoScrollEvent::EventType()) {
    int delta = 0;
    if (CQoScrollEvent::ScrollDelta(static_cast<CQoScrollEvent*>(event)->GetCode(), kLineStep,
                                    height(), &delta)) {
      ScrollBy(delta);
      update();
    }
    return true;
  }
  return QWidget::event(event);
}

void CQoScrollHost::mousePressEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton) bar_.HandleMouseDown(event->position().toPoint());
}

void CQoScrollHost::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton) bar_.HandleMouseUp(event->position().toPoint());
}

void CQoScrollHost::mouseMoveEvent(QMouseEvent* event) {
  bar_.HandleMouseMove(event->position().toPoint());
}

void CQoScrollHost::leaveEvent(QEvent* event) {
  bar_.HandleMouseLeave();
  QWidget::leaveEvent(event);
}

void CQoScrollHost::timerEvent(QTimerEvent* event) {
  bar_.HandleTimer(event->timerId());
  QWidget::timerEvent(event);
}

void CQoScrollHost::wheelEvent(QWheelEvent* event) {
  const int delta = event->angleDelta().y();
  if (delta == 0) return;
  // Only the vertical angle is read, so a purely horizontal turn returns early; a negative delta
  // scrolls 100 px towards the end.
  ScrollBy(delta < 0 ? kWheelStep : -kWheelStep);
  update();
  event->accept();
}
