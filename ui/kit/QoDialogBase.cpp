/*
 * Shared helpers of skinned controls. The fonts come from the CSkinCache singleton, and
 * DrawParentBackground copies the matching piece of a back buffer registered by
 * SetParentBackground. The geometry and text helpers are static and keep no state.
 */
#include "ui/kit/QoDialogBase.h"

#include <QImage>
#include <QPainter>
#include <QWidget>

#include "ui/kit/CSkinCache.h"
#include "ui/kit/QoLook.h"

// Plain text starts in the hint colour, and both normal and hover text start in the body colour,
// until the setters change them.
QoDialogBase::QoDialogBase()
    : text_color_(QoColor(qolook::kHintText)),
      normal_text_color_(QoColor(qolook::kBodyText)),
      hover_text_color_(QoColor(qolook::kBodyText)) {}

QoDialogBase::~QoDialogBase() = default;

void QoDialogBase::SetParentBackground(const QImage* back_buffer, const QWidget* owner) {
  parent_background_ = back_buffer;
  parent_owner_ = owner;
}

void QoDialogBase::DrawParentBackground(const QWidget* self, QPainter* painter) const {
  if (!self || !painter || !parent_background_ || !parent_owner_ || parent_background_->isNull()) {
    return;
  }
  // The control's top-left corner, in the owner's coordinates, selects the piece of the buffer
  // that lies behind it.
  const QPoint origin = self == parent_owner_ ? QPoint(0, 0) : self->mapTo(parent_owner_, QPoint(0, 0));
  painter->save();
  // Source mode replaces the destination pixels, alpha included, instead of blending; save and
  // restore leave the caller's mode untouched.
  painter->setCompositionMode(QPainter::CompositionMode_Source);
  painter->drawImage(QPoint(0, 0), *parent_background_, QRect(origin, self->size()));
  painter->restore();
}

const QFont& QoDialogBase::GetNormalFont() const { return CSkinCache::GetInstance().NormalFont(); }

const QFont& QoDialogBase::GetLargeFont() const { return CSkinCache::GetInstance().LargeFont(); }

const QFont& QoDialogBase::GetSmallFont() const { return CSkinCache::GetInstance().SmallFont(); }

QRect QoDialogBase::CenterRect(const QRect& area, int cx, int cy) {
  // The +1 rounds an odd leftover toward the right. For example, a width of 100 and cx 31 give
  // left = x + 35, leaving 34 px on the right.
  const int left = area.x() + (area.width() - cx + 1) / 2;
  const int top = area.y() + (area.height() - cy + 1) / 2;
  return QRect(left, top, cx, cy);
}

void QoDialogBase::CenterRectH(const QRect& area, int cx, QRect* out) {
  if (!out) return;
  const int left = area.x() + (area.width() - cx + 1) / 2;
  // setLeft keeps the right edge fixed, so setWidth must come after it to bring the width back to
  // cx.
  out->setLeft(left);
  out->setWidth(cx);
}

void QoDialogBase::CenterRectV(const QRect& area, int cy, QRect* out) {
  if (!out) return;
  const int top = area.y() + (area.height() - cy + 1) / 2;
  out->setTop(top);
  out->setHeight(cy);
}

int QoDialogBase::DrawTextAt(QPainter* painter, const QString& text, int x, int y, int flags) {
  if (!painter) return x;
  const QSize size = MeasureText(painter, text);
  painter->drawText(QRect(QPoint(x, y), size), flags, text);
  return x + size.width();
}

QSize QoDialogBase::MeasureText(QPainter* painter, const QString& text) {
  if (!painter || text.isEmpty()) return QSize(0, 0);
  return painter->fontMetrics().boundingRect(QRect(), Qt::TextExpandTabs, text).size();
}
