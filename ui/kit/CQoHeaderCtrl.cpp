/*
 * Paints the list header itself instead of Qt's sections, tracks a left-button press to swap the
 * caption icon, and keeps each column's resize mode in line with the locked count. ApplyLocks runs
 * on every change of the section count and of the locked count, so columns added later get the
 * right mode. The images come from the shared skin cache and are released in the destructor.
 */
#include "ui/kit/CQoHeaderCtrl.h"

#include <QMouseEvent>
#include <QPainter>

#include "ui/kit/CSkinCache.h"
#include "ui/kit/CSkinImage.h"
#include "ui/kit/QoListPaint.h"
#include "ui/kit/QoLook.h"

CQoHeaderCtrl::CQoHeaderCtrl(QWidget* parent) : QHeaderView(Qt::Horizontal, parent) {
  SetTextColor(QoColor(qolook::kHintText));
  setStretchLastSection(false);
  setSectionsMovable(false);
  setSectionsClickable(false);
  setHighlightSections(false);
  setMinimumSectionSize(0);
  connect(this, &QHeaderView::sectionCountChanged, this, [this] { ApplyLocks(); });
}

CQoHeaderCtrl::~CQoHeaderCtrl() {
  CSkinCache::GetInstance().ReleaseImage(&icon_);
  CSkinCache::GetInstance().ReleaseImage(&pressed_icon_);
}

void CQoHeaderCtrl::SetHeight(int height) {
  height_ = height < 0 ? 0 : height;
  updateGeometry();
  // The list lays its rows out below the header's size hint.
  if (parentWidget()) QMetaObject::invokeMethod(parentWidget(), "updateGeometries");
}

QSize CQoHeaderCtrl::sizeHint() const {
  QSize s = QHeaderView::sizeHint();
  // Only the height is replaced; the width stays the one Qt computes from the sections.
  s.setHeight(height_);
  return s;
}

void CQoHeaderCtrl::SetLockedColumns(int count) {
  locked_ = count < 0 ? 0 : count;
  ApplyLocks();
}

void CQoHeaderCtrl::ApplyLocks() {
  for (int i = 0; i < count(); ++i) {
    const ResizeMode mode = i < locked_ ? QHeaderView::Fixed : QHeaderView::Interactive;
    // Sections whose mode already matches are left untouched, so repeated calls change nothing.
    if (sectionResizeMode(i) != mode) setSectionResizeMode(i, mode);
  }
}

bool CQoHeaderCtrl::SetCaptionIcons(unsigned normal, unsigned pressed, const QString& type) {
  if (normal == 0 || pressed == 0) return false;
  CSkinCache& cache = CSkinCache::GetInstance();
  cache.ReplaceImage(&icon_, normal, type, nullptr);
  cache.ReplaceImage(&pressed_icon_, pressed, type, nullptr);
  viewport()->update();
  // The viewport repaints even when a load failed; the result is false if either image is not
  // drawable.
  return IsDrawable(icon_) && IsDrawable(pressed_icon_);
}

void CQoHeaderCtrl::SetColumnSeparator(int column, bool on) {
  // With no columns yet the vector stays empty, the flag is dropped and the next call tries the
  // fill again.
  if (separators_.empty()) separators_.assign(static_cast<size_t>(count()), 1);
  if (column >= 0 && column < static_cast<int>(separators_.size())) {
    separators_[static_cast<size_t>(column)] = on ? 1 : 0;
  }
}

bool CQoHeaderCtrl::GetColumnSeparator(int column) const {
  if (column < 0 || column >= static_cast<int>(separators_.size())) return false;
  return separators_[static_cast<size_t>(column)] != 0;
}

void CQoHeaderCtrl::ShowPress(const QPoint& pos) {
  pressed_ = true;
  // Unlike mousePressEvent this sets pressed_ even when pos lies past the last column, leaving the
  // column at -1.
  pressed_column_ = logicalIndexAt(pos);
  viewport()->repaint();
}

void CQoHeaderCtrl::mousePressEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton) {
    const int column = logicalIndexAt(event->position().toPoint());
    if (column >= 0) {
      pressed_ = true;
      pressed_column_ = column;
      viewport()->repaint();
    }
  }
  // A press outside every column leaves the state alone; the base handler still runs, so dragging
  // a section edge resizes it.
  QHeaderView::mousePressEvent(event);
}

void CQoHeaderCtrl::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton && pressed_) {
    pressed_ = false;
    viewport()->repaint();
  }
  QHeaderView::mouseReleaseEvent(event);
}

void CQoHeaderCtrl::paintEvent(QPaintEvent*) {
  QPainter p(viewport());
  p.fillRect(viewport()->rect(), Qt::white);
  p.setFont(GetNormalFont());
  p.setPen(GetTextColor());
  for (int visual = 0; visual < count(); ++visual) {
    const int column = logicalIndex(visual);
    if (column < 0 || isSectionHidden(column)) continue;
    QRect r(sectionViewportPosition(column), 0, sectionSize(column), viewport()->height());
    const QString text =
        model() ? model()->headerData(column, orientation(), Qt::DisplayRole).toString() : QString();
    const int text_width = qolist::TextWidth(&p, text);
    r.adjust(TextInset(column), 2, -3, -1);
    if (column == 0) {
      // The pressed picture follows a press on any column, not only on column 0.
      const CSkinImage* icon = pressed_ ? pressed_icon_ : icon_;
      // The caption's width is measured before the inset; e.g. column 0 at x 0 with a 30 px
      // caption puts the icon at 0 + 44 + 30 + 5 = 79.
      qolist::DrawImageCentredV(&p, icon, r.left() + text_width + 5, r);
    }
    qolist::DrawLine(&p, r, text);
  }
}
