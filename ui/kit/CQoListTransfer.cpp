/*
 * Draws the transfer list's name, progress and right-aligned text columns from one record per row,
 * held beside the base list's items. InsertItem appends a record before inserting the item, so
 * records stay in step only while rows are added at the end. DrawSubItem and every accessor check
 * the row against the records first. A progress change repaints only column 1, and the bar's
 * geometry comes from the track and fill images that all rows share.
 */
#include "ui/kit/CQoListTransfer.h"

#include <algorithm>
#include <cmath>

#include <QMouseEvent>
#include <QPainter>

#include "ui/kit/CSkinCache.h"
#include "ui/kit/CSkinImage.h"
#include "ui/kit/QoListPaint.h"
#include "ui/kit/QoLook.h"

namespace {
constexpr int kIconX = 37;
constexpr int kTextGap = 18;
}  // namespace

CQoListTransfer::CQoListTransfer(QWidget* parent) : CQoListCtrl(parent) {}

CQoListTransfer::~CQoListTransfer() {
  DeleteAllRows();
  CSkinCache& cache = CSkinCache::GetInstance();
  cache.ReleaseImage(&direction_[0]);
  cache.ReleaseImage(&direction_[1]);
  cache.ReleaseImage(&track_);
  cache.ReleaseImage(&fill_);
}

int CQoListTransfer::InsertItem(int row, const QString& text) {
  // The record always goes to the end, whatever |row| is.
  rows_.push_back(Row());
  return CQoListCtrl::InsertItem(row, text);
}

bool CQoListTransfer::SetRowIcon(int row, unsigned id, const QString& type) {
  if (!Valid(row)) return false;
  return IsDrawable(
      CSkinCache::GetInstance().ReplaceImage(&rows_[static_cast<size_t>(row)].icon, id, type, nullptr));
}

// Both images are replaced on every call; the result is true only when both can be drawn.
bool CQoListTransfer::SetDirectionImages(unsigned first_id, unsigned second_id,
                                         const QString& type) {
  CSkinCache& cache = CSkinCache::GetInstance();
  const bool a = IsDrawable(cache.ReplaceImage(&direction_[0], first_id, type, nullptr));
  const bool b = IsDrawable(cache.ReplaceImage(&direction_[1], second_id, type, nullptr));
  return a && b;
}

bool CQoListTransfer::SetProgressImages(unsigned track_id, unsigned fill_id, const QString& type) {
  CSkinCache& cache = CSkinCache::GetInstance();
  const bool a = IsDrawable(cache.ReplaceImage(&track_, track_id, type, nullptr));
  const bool b = IsDrawable(cache.ReplaceImage(&fill_, fill_id, type, nullptr));
  return a && b;
}

// Only column 1 is marked for repaint, and the fraction is stored without clamping.
void CQoListTransfer::SetRowProgress(int row, double fraction) {
  if (!Valid(row)) return;
  rows_[static_cast<size_t>(row)].progress = fraction;
  UpdateCell(row, 1);
}

double CQoListTransfer::GetRowProgress(int row) const {
  return Valid(row) ? rows_[static_cast<size_t>(row)].progress : 0.0;
}

void CQoListTransfer::SetRowState(int row, int state) {
  if (Valid(row)) rows_[static_cast<size_t>(row)].state = state;
}

int CQoListTransfer::GetRowState(int row) const {
  return Valid(row) ? rows_[static_cast<size_t>(row)].state : 0;
}

void CQoListTransfer::DeleteAllRows() {
  // Icons are released while their records still exist; the records are cleared and the base rows
  // removed afterwards.
  for (Row& r : rows_) CSkinCache::GetInstance().ReleaseImage(&r.icon);
  rows_.clear();
  DeleteAllItems();
}

// The bar is as wide as the track image and as tall as the fill image, centred in the cell. It is
// empty when either image can't be drawn, and DrawProgress then draws nothing.
QRect CQoListTransfer::BarRect(const QRect& cell) const {
  if (!IsDrawable(track_) || !IsDrawable(fill_)) return QRect();
  return CenterRect(cell, track_->GetWidth(), fill_->GetHeight());
}

QRect CQoListTransfer::GetProgressBarRect(int row) const {
  QRect cell;
  if (!GetCellRect(row, 1, &cell)) return QRect();
  return BarRect(cell);
}

void CQoListTransfer::DrawProgress(QPainter* p, int row, const QRect& cell) {
  const Row& r = rows_[static_cast<size_t>(row)];
  // Rows in state 0 show the cell's text, centred, in place of any bar.
  if (r.state == 0) {
    qolist::DrawLine(p, cell, GetItemText(row, 1), Qt::AlignHCenter | Qt::AlignVCenter);
    return;
  }
  const QRect bar = BarRect(cell);
  if (bar.isEmpty()) return;
  // The arrow sits 10 px into the cell. State 2 takes the first direction image; every other
  // non-zero state takes the second.
  qolist::DrawImageCentredV(p, direction_[r.state == kDirectionFirst ? 0 : 1], cell.left() + 10, cell);
  track_->Draw(p, bar);
  p->setPen(QoColor(qolist::kPercentBlue));
  // The percentage truncates: a fraction of 0.456 shows "45%". The text starts 10 px right of the
  // bar.
  const QString percent = QString::asprintf("%d%%", static_cast<int>(r.progress * 100));
  const int left = bar.right() + 1 + 10;
  p->drawText(QRect(left, cell.top(), cell.right() + 1 - left, cell.height()),
              Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, percent);
  // The fill is drawn over the track only for a non-zero fraction. Its width is the bar width
  // times the fraction, capped at the fill image's width: a 200 px bar at 0.3 fills 60 px.
  if (std::fabs(r.progress) > 1e-15) {
    const int fill = static_cast<int>(bar.width() * r.progress);
    fill_->DrawSection(p, bar.left(), bar.top(), std::min(fill, fill_->GetWidth()), bar.height(), 0, 0);
  }
}

void CQoListTransfer::DrawSubItem(QPainter* p, int row, int column, const QRect& cell) {
  if (!Valid(row)) return;
  switch (column) {
    case 0: {
      const CSkinImage* icon = rows_[static_cast<size_t>(row)].icon;
      const int right = qolist::DrawImageCentredV(p, icon, cell.left() + kIconX, cell);
      // With no drawable icon, the name starts at the cell's left edge instead of after the icon.
      const int left = IsDrawable(icon) ? right + kTextGap : cell.left();
      qolist::DrawLine(p, QRect(left, cell.top(), cell.right() + 1 - left, cell.height()),
                       GetItemText(row, 0));
      break;
    }
    case 1:
      DrawProgress(p, row, cell);
      break;
    case 2:
      qolist::DrawLine(p, cell, GetItemText(row, 2), Qt::AlignRight | Qt::AlignVCenter);
      break;
    default:
      break;
  }
}

void CQoListTransfer::mouseMoveEvent(QMouseEvent* event) {
  const QPoint pt = event->position().toPoint();
  const int row = HitRow(pt);
  QRect cell;
  QString tip;
  // The tip shows only inside the name cell, less 4 px at top and bottom. Anywhere else an empty
  // tip is passed on.
  if (row >= 0 && GetCellRect(row, 0, &cell) && cell.adjusted(0, 4, 0, -4).contains(pt)) {
    tip = GetItemText(row, 0);
  }
  UpdateToolTip(tip);
  CQoListCtrl::mouseMoveEvent(event);
}
