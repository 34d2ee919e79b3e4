/*
 * Word-wrapped text view on the kit's scroll host. UpdateContent measures the text at the width it
 * will be drawn at and hands that height to CheckContent. SetWindowText, resizeEvent and
 * paintEvent each rerun it, so the height follows the current text and size before the text is
 * placed and drawn.
 */
#include "ui/kit/CUpdateStatic.h"

#include <QFontMetrics>
#include <QMouseEvent>
#include <QPainter>
#include <QWheelEvent>

namespace {

constexpr int kTextFlags = Qt::TextWordWrap | Qt::AlignLeft | Qt::AlignTop;

}  // namespace

CUpdateStatic::CUpdateStatic(QWidget* parent) : CQoScrollHost(parent, 1) {
  setFocusPolicy(Qt::ClickFocus);
}

CUpdateStatic::~CUpdateStatic() = default;

void CUpdateStatic::SetWindowText(const QString& text) {
  text_ = text;
  UpdateContent();
  update();
}

int CUpdateStatic::MeasureHeight(int width) const {
  if (width <= 0 || text_.isEmpty()) return 0;
  const QFontMetrics fm(GetNormalFont());
  // The box is 2^24 px tall so the measurement is never cut off, and the height returned covers
  // every wrapped line.
  return fm.boundingRect(QRect(0, 0, width, 1 << 24), kTextFlags, text_).height();
}

QRect CUpdateStatic::UpdateContent() {
  const QRect wide = rect().adjusted(kTextMargin, kTextMargin, -kTextMargin, -kTextMargin);
  const int wide_height = MeasureHeight(wide.width());
  if (wide_height <= height()) {
    CheckContent(wide_height);
    return wide;
  }
  // Narrowed by the bar, the text may wrap into more lines: the range
  // follows the text as it is drawn.
  const QRect narrow(kTextMargin, 0, width() - 2 * kTextMargin - kBarWidth, height());
  // The max keeps the height passed on at least one pixel above the view's. For example, with a
  // 100 px view and 100 px of narrowed text it passes 101, so the case that chose the narrow
  // layout never reports text that fits.
  CheckContent(std::max(MeasureHeight(narrow.width()), height() + 1));
  return narrow;
}

QRect CUpdateStatic::GetTextRect() const {
  const bool bar = GetScrollBar().IsVisible();
  if (!bar) return rect().adjusted(kTextMargin, kTextMargin, -kTextMargin, -kTextMargin);
  const int w = width() - 2 * kTextMargin - kBarWidth;
  return QRect(kTextMargin, GetContentOffset(), w, MeasureHeight(w));
}

void CUpdateStatic::paintEvent(QPaintEvent*) {
  QPainter p(this);
  // The view is filled white first, then the parent background, when there is one, replaces those
  // pixels; without one the view stays white.
  p.fillRect(rect(), Qt::white);
  DrawParentBackground(this, &p);
  QRect text_rect = UpdateContent();
  if (GetScrollBar().IsVisible()) {
    text_rect.setHeight(MeasureHeight(text_rect.width()));
    text_rect.translate(0, GetContentOffset());
  }
  p.setFont(GetNormalFont());
  p.setPen(QColor(Qt::black));
  p.drawText(text_rect, kTextFlags, text_);
  // The bar is drawn last so it sits over the text.
  DrawScrollBar(&p);
}

void CUpdateStatic::resizeEvent(QResizeEvent* event) {
  CQoScrollHost::resizeEvent(event);
  UpdateContent();
}

void CUpdateStatic::wheelEvent(QWheelEvent* event) {
  const int delta = event->angleDelta().y();
  if (delta == 0) return;
  // A negative delta (wheel turned toward the user) scrolls by +40 and a positive one by -40.
  // Horizontal-only turns return above without accepting the event.
  ScrollBy(delta < 0 ? kWheelStepText : -kWheelStepText);
  update();
  event->accept();
}

void CUpdateStatic::mousePressEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton) setFocus(Qt::MouseFocusReason);
  CQoScrollHost::mousePressEvent(event);
}
