/*
 * Shows history rows of a time and an event text under a fixed two-title header, with a nine-grid
 * hover image behind the row under the mouse. Rows are owned through unique_ptr in rows_. Their
 * rectangles come from the scroll host's content offset, so they move as the list scrolls, while
 * the header stays fixed at the top.
 */
#include "ui/kit/CQoListHistory.h"

#include <QMouseEvent>
#include <QPainter>

#include "ui/kit/CSkinCache.h"
#include "ui/kit/CSkinImage.h"
#include "ui/kit/QoListPaint.h"
#include "ui/kit/QoLook.h"

CQoListHistory::CQoListHistory(QWidget* parent) : CQoScrollHost(parent, kHeaderHeight) {}

CQoListHistory::~CQoListHistory() {
  DeleteAllRows();
  CSkinCache::GetInstance().ReleaseImage(&hover_image_);
}

void CQoListHistory::SetColumnTitles(const QString& first, const QString& second) {
  first_title_ = first;
  second_title_ = second;
}

// Passing null margins draws the image without nine-grid margins.
bool CQoListHistory::SetHoverImage(unsigned id, const QString& type, const QMargins* margins) {
  return IsDrawable(CSkinCache::GetInstance().ReplaceImage(&hover_image_, id, type, margins));
}

// Only ids above the row count are refused; the new row is always appended at the end.
int CQoListHistory::InsertRow(int id) {
  if (id > GetRowCount()) return -1;
  auto row = std::make_unique<HistoryRow>();
  row->id = id;
  rows_.push_back(std::move(row));
  return GetRowCount() - 1;
}

void CQoListHistory::SetRowText(int row, const QString& time, const QString& event) {
  if (row < 0 || row >= GetRowCount()) return;
  rows_[static_cast<size_t>(row)]->time = time;
  rows_[static_cast<size_t>(row)]->event = event;
}

void CQoListHistory::DeleteAllRows() {
  rows_.clear();
  // The offset is reset so a list filled again starts at the top.
  ResetOffset();
}

const CQoListHistory::HistoryRow* CQoListHistory::GetRow(int row) const {
  return row >= 0 && row < GetRowCount() ? rows_[static_cast<size_t>(row)].get() : nullptr;
}

// No range check: any index gives a rectangle one row height per step below the header, shifted by
// the scroll offset.
QRect CQoListHistory::GetRowRect(int row) const {
  return QRect(0, GetContentOffset() + kHeaderHeight + row * row_height_, ContentWidth(), row_height_);
}

// Rows are painted first and the header last, so rows scrolled up are hidden behind the header.
void CQoListHistory::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.fillRect(rect(), Qt::white);
  DrawParentBackground(this, &p);
  CheckContent(ContentHeight());
  p.setFont(GetNormalFont());
  p.setPen(QoColor(qolook::kBodyText));
  for (int i = 0; i < GetRowCount(); ++i) {
    const QRect r = GetRowRect(i);
    // Skips rows wholly above the header's bottom edge or wholly below the widget.
    if (r.bottom() < kHeaderHeight || r.top() >= height()) continue;  // out of view
    const HistoryRow& row = *rows_[static_cast<size_t>(i)];
    // Only a hovered row gets the image, stretched over the full row rectangle.
    if (row.hover && IsDrawable(hover_image_)) hover_image_->Draw(&p, r);
    qolist::DrawLine(&p, QRect(kTimeX, r.top(), kEventX - kTimeX, r.height()), row.time);
    qolist::DrawLine(&p, QRect(kEventX, r.top(), r.left() + r.width() - 10 - kEventX, r.height()), row.event);
  }
  // The header last, over rows scrolled under it.
  const QRect header(0, 0, width(), kHeaderHeight);
  // The white fill covers any row that is partly under the header.
  p.fillRect(header, Qt::white);
  qolist::DrawLine(&p, QRect(kTimeX, 0, kEventX - kTimeX, kHeaderHeight), first_title_);
  qolist::DrawLine(&p, QRect(kEventX, 0, header.width() - 10 - kEventX, kHeaderHeight), second_title_);
  DrawScrollBar(&p);
}

// Every row's hover flag is recomputed; if any flag changes, the whole widget is repainted once.
void CQoListHistory::mouseMoveEvent(QMouseEvent* event) {
  const QPoint pt = event->position().toPoint();
  bool changed = false;
  for (int i = 0; i < GetRowCount(); ++i) {
    const bool over = GetRowRect(i).contains(pt);
    HistoryRow& row = *rows_[static_cast<size_t>(i)];
    if (row.hover != over) {
      row.hover = over;
      changed = true;
    }
  }
  if (changed) update();
  CQoScrollHost::mouseMoveEvent(event);
}

// Clears hover on leaving and repaints only the rows that were hovered.
void CQoListHistory::leaveEvent(QEvent* event) {
  for (int i = 0; i < GetRowCount(); ++i) {
    HistoryRow& row = *rows_[static_cast<size_t>(i)];
    if (row.hover) {
      row.hover = false;
      update(GetRowRect(i));
    }
  }
  CQoScrollHost::leaveEvent(event);
}
