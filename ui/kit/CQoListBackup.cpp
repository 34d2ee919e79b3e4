/*
 * Draws the backup page's rows cell by cell on top of CQoListCtrl and sets the hand cursor over
 * its action columns. Two vectors of row/icon records hold the per-row images for columns 0 and 1,
 * found by a linear search on the row index; column 4 uses one shared image. The icons come from
 * the skin cache and go back to it in DeleteAllRows and the destructor.
 */
#include "ui/kit/CQoListBackup.h"

#include <QMouseEvent>
#include <QPainter>

#include "ui/kit/CSkinCache.h"
#include "ui/kit/CSkinImage.h"
#include "ui/kit/QoListPaint.h"
#include "ui/kit/QoLook.h"

namespace {
constexpr int kIconX = 44;
constexpr int kTextGap = 18;
constexpr int kActionHot = 15;
}  // namespace

CQoListBackup::CQoListBackup(QWidget* parent) : CQoListCtrl(parent) {}

CQoListBackup::~CQoListBackup() {
  // Releases this class's records before the base list's rows and icons go.
  DeleteAllRows();
  CSkinCache::GetInstance().ReleaseImage(&default_image_);
}

bool CQoListBackup::SetRecord(std::vector<RowImage>* records, int row, unsigned id,
                              const QString& type) {
  if (id == 0) return false;
  // Only the first record with this row is updated; the result then reports whether the
  // replacement is drawable.
  for (RowImage& r : *records) {
    if (r.row == row) return IsDrawable(CSkinCache::GetInstance().ReplaceImage(&r.icon, id, type, nullptr));
  }
  CSkinImage* icon = CSkinCache::GetInstance().AcquireImage(id, type);
  // A failed load adds no record, so a later call for the row is handled as a new one.
  if (!icon) return false;
  records->push_back(RowImage{row, icon});
  return true;
}

const CSkinImage* CQoListBackup::Find(const std::vector<RowImage>& records, int row) {
  for (const RowImage& r : records) {
    if (r.row == row) return r.icon;
  }
  return nullptr;
}

void CQoListBackup::Release(std::vector<RowImage>* records) {
  for (RowImage& r : *records) CSkinCache::GetInstance().ReleaseImage(&r.icon);
  records->clear();
}

bool CQoListBackup::SetRowImage(int row, unsigned id, const QString& type) {
  return SetRecord(&right_icons_, row, id, type);
}

bool CQoListBackup::SetRowStateImage(int row, unsigned id, const QString& type) {
  return SetRecord(&state_icons_, row, id, type);
}

bool CQoListBackup::SetDefaultImage(int, unsigned id, const QString& type) {
  if (id == 0) return false;
  return IsDrawable(CSkinCache::GetInstance().ReplaceImage(&default_image_, id, type, nullptr));
}

void CQoListBackup::DeleteAllRows() {
  Release(&right_icons_);
  Release(&state_icons_);
  DeleteAllItems();
}

void CQoListBackup::DrawSubItem(QPainter* p, int row, int column, const QRect& cell) {
  const QString text = GetItemText(row, column);
  const int cell_end = cell.right() + 1;
  switch (column) {
    case 0: {
      const int icon_right = qolist::DrawImageCentredV(p, GetItemImage(row), cell.left() + kIconX, cell);
      const CSkinImage* right = Find(right_icons_, row);
      // Example: a cell from x 0 to 299 gives cell_end 300; a 16 px right icon lands at x 279 and
      // the text ends at 261, while without one it ends at 282.
      int text_end = cell_end - kTextGap;
      if (IsDrawable(right)) {
        const int x = cell_end - 5 - right->GetWidth();
        qolist::DrawImageCentredV(p, right, x, cell);
        text_end = x - kTextGap;
      }
      const int left = icon_right + kTextGap;
      qolist::DrawLine(p, QRect(left, cell.top(), text_end - left, cell.height()), text);
      break;
    }
    case 1: {
      const int icon_right =
          qolist::DrawImageCentredV(p, Find(state_icons_, row), cell.left() + 8, cell);
      const int left = icon_right + 9;
      const int width = cell_end - kTextGap - left;
      // Example: a 50 px row puts the first line bottom-aligned in the upper 25 px and the rest
      // top-aligned in the lower 25 px, so the two lines meet at the middle; everything after the
      // first line break goes to the second line.
      const int half = cell.height() / 2;
      const int nl = text.indexOf(QLatin1Char('\n'));
      qolist::DrawLine(p, QRect(left, cell.top(), width, half), nl < 0 ? text : text.left(nl),
                       Qt::AlignLeft | Qt::AlignBottom);
      if (nl >= 0) {
        qolist::DrawLine(p, QRect(left, cell.top() + half, width, cell.height() - half),
                         text.mid(nl + 1), Qt::AlignLeft | Qt::AlignTop);
      }
      break;
    }
    case 2:
      qolist::DrawLine(p, cell.adjusted(8, 0, 0, 0), text);
      break;
    case 3:
      // Drawn with drawText rather than DrawLine, in the link colour; DrawItem restores the pen
      // after each cell.
      p->setPen(QoColor(qolist::kLinkBlue));
      p->drawText(cell, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, text);
      break;
    case 4:
      qolist::DrawImageCentredV(p, default_image_, cell.left(), cell);
      break;
    default:
      break;
  }
}

void CQoListBackup::mouseMoveEvent(QMouseEvent* event) {
  const QPoint pt = event->position().toPoint();
  const int row = HitRow(pt);
  QRect cell;
  bool hand = false;
  if (row >= 0) {
    if (GetCellRect(row, 3, &cell) && cell.contains(pt)) hand = true;
    if (GetCellRect(row, 4, &cell) && cell.contains(pt) && pt.x() < cell.left() + kActionHot) hand = true;
  }
  SetHandCursor(hand);
  // The base handler still runs, so the hovered row keeps following the mouse.
  CQoListCtrl::mouseMoveEvent(event);
}
