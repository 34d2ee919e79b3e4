/*
 * Single-line, elided text and vertically centred images for rows of owner-drawn lists.
 */
#include "ui/kit/QoListPaint.h"

#include <cmath>

#include <QFontMetrics>
#include <QFontMetricsF>
#include <QPainter>

#include "ui/kit/CSkinImage.h"

namespace qolist {

void DrawLine(QPainter* painter, const QRect& rect, const QString& text, int align) {
  if (!painter || text.isEmpty() || rect.width() <= 0) return;
  QString line = text;
  // Newlines become spaces so the elided text stays on one line.
  line.replace(QLatin1Char('\n'), QLatin1Char(' '));
  const QString shown = painter->fontMetrics().elidedText(line, Qt::ElideRight, rect.width());
  painter->drawText(rect, align | Qt::TextSingleLine, shown);
}

int TextWidth(QPainter* painter, const QString& text) {
  if (!painter) return 0;
  return TextWidth(painter->font(), text);
}

int TextWidth(const QFont& font, const QString& text) {
  if (text.isEmpty()) return 0;
  // The fractional advance is rounded up, so 57.3 px gives 58.
  return static_cast<int>(std::ceil(QFontMetricsF(font).horizontalAdvance(text)));
}

int LineHeight(QPainter* painter) { return painter ? painter->fontMetrics().height() : 0; }

QRect ImageRectCentredV(const CSkinImage* image, int x, const QRect& row) {
  if (!IsDrawable(image)) return QRect();
  const int h = image->GetHeight();
  // For example, a 30 px row and a 16 px image give top = row top + (30 - 16 + 1) / 2 = row top +
  // 7.
  return QRect(x, row.top() + (row.height() - h + 1) / 2, image->GetWidth(), h);
}

int DrawImageCentredV(QPainter* painter, const CSkinImage* image, int x, const QRect& row) {
  const QRect r = ImageRectCentredV(image, x, row);
  // Returning x unchanged lets the caller keep laying out from the same place when nothing is
  // drawn.
  if (r.isEmpty() || !painter) return x;
  image->DrawStretched(painter, r);
  return r.x() + r.width();
}

}  // namespace qolist
