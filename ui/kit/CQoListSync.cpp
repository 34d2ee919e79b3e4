/*
 * Draws the five columns of the sync list and picks the hand cursor and tool tip under the
 * pointer. Per-row values live in parallel vectors indexed by row (marks, counts, states,
 * progress), plus a list of status-icon records that is searched by row. The owner fills these as
 * rows are inserted, and every read goes through At, so a vector that is too short gives a default
 * instead of a read past its end. Shared images come from the skin cache and are released in the
 * destructor, after the per-row icons.
 */
#include "ui/kit/CQoListSync.h"

#include <algorithm>

#include <QMouseEvent>
#include <QPainter>

#include "ui/kit/CSkinCache.h"
#include "ui/kit/CSkinImage.h"
#include "ui/kit/QoListPaint.h"
#include "ui/kit/QoLook.h"

namespace {

constexpr int kIconX = 44;     // row icon's left, from the cell's left
constexpr int kTextGap = 18;   // name after the icon, and before the cell's right
constexpr int kStatusX = 8;    // column 1's icon, and column 2's plain text
constexpr int kStatusHot = 90; // hand cursor over column 1's first pixels
constexpr int kActionHot = 15; // hand cursor over column 4's first pixels
constexpr int kFileTipX = 60;  // file-list mode: names show their tip from here

// Bounds-checked read: returns |fallback| for a negative row or one past the vector's end, so
// drawing still works for rows whose values were never appended.
int At(const std::vector<int>& v, int row, int fallback) {
  return row >= 0 && row < static_cast<int>(v.size()) ? v[static_cast<size_t>(row)] : fallback;
}

}  // namespace

CQoListSync::CQoListSync(QWidget* parent) : CQoListCtrl(parent) {}

// Per-row status icons are released first, through DeleteAllRows, and then the five shared images.
CQoListSync::~CQoListSync() {
  DeleteAllRows();
  ReleaseImages();
}

void CQoListSync::ReleaseImages() {
  CSkinCache& cache = CSkinCache::GetInstance();
  for (CSkinImage** slot :
       {&action_image_, &mark_image_, &error_image_, &upload_image_, &download_image_}) {
    cache.ReleaseImage(slot);
  }
}

// Records are matched by a linear search on row. An existing record has its icon replaced and the
// call reports true whatever the load gives. A new record is added only when AcquireImage returns
// an image, so new records start with a non-null icon and state 0.
bool CQoListSync::SetRowImage(int row, unsigned id, const QString& type) {
  for (StatusIcon& s : status_icons_) {
    if (s.row == row) {
      CSkinCache::GetInstance().ReplaceImage(&s.icon, id, type, nullptr);
      return true;
    }
  }
  CSkinImage* icon = CSkinCache::GetInstance().AcquireImage(id, type);
  if (!icon) return false;
  status_icons_.push_back(StatusIcon{row, 0, icon});
  return true;
}

// A filled slot is kept as it is: a later call with another id returns true without loading
// anything.
bool CQoListSync::LoadOnce(CSkinImage** slot, unsigned id, const QString& type) {
  if (*slot) return true;
  return IsDrawable(CSkinCache::GetInstance().ReplaceImage(slot, id, type, nullptr));
}

bool CQoListSync::SetActionImage(unsigned id, const QString& type) {
  return LoadOnce(&action_image_, id, type);
}
bool CQoListSync::SetMarkImage(unsigned id, const QString& type) {
  return LoadOnce(&mark_image_, id, type);
}
bool CQoListSync::SetErrorImage(unsigned id, const QString& type) {
  return LoadOnce(&error_image_, id, type);
}

// Unlike the once-only setters above, both arrows are replaced on every call. Both loads run
// before their results are combined.
bool CQoListSync::SetTransferImages(unsigned upload_id, unsigned download_id,
                                    const QString& type) {
  CSkinCache& cache = CSkinCache::GetInstance();
  const bool up = IsDrawable(cache.ReplaceImage(&upload_image_, upload_id, type, nullptr));
  const bool down = IsDrawable(cache.ReplaceImage(&download_image_, download_id, type, nullptr));
  return up || down;
}

void CQoListSync::SetRowState(int row, int state) {
  if (row >= 0 && row < static_cast<int>(states_.size())) states_[static_cast<size_t>(row)] = state;
}

int CQoListSync::GetRowState(int row) const { return At(states_, row, -1); }

// Progress only grows, except that 0 resets it. A stored 40 stays 40 for 30, becomes 55 for 55,
// and becomes 0 for 0. Rows out of range are ignored.
void CQoListSync::SetRowProgress(int row, int value) {
  if (row < 0 || row >= static_cast<int>(progress_.size())) return;
  int& stored = progress_[static_cast<size_t>(row)];
  if (value == 0 || value > stored) stored = value;
}

int CQoListSync::GetRowProgress(int row) const { return At(progress_, row, -1); }

// A value is added only when the new row index equals the number of stored values. DeleteAllRows
// leaves progress_ intact, so reinserting row 0 after three values were stored adds nothing, and
// row 0 gets back its old progress.
void CQoListSync::OnItemInserted(int row) {
  if (row == static_cast<int>(progress_.size())) progress_.push_back(0);
}

// progress_ is left untouched here, which is what lets OnItemInserted hand old values back to
// reinserted rows. Icons are released before their records are cleared.
void CQoListSync::DeleteAllRows() {
  for (StatusIcon& s : status_icons_) CSkinCache::GetInstance().ReleaseImage(&s.icon);
  status_icons_.clear();
  marks_.clear();
  states_.clear();
  counts_.clear();
  DeleteAllItems();
}

const CQoListSync::StatusIcon* CQoListSync::FindStatus(int row) const {
  for (const StatusIcon& s : status_icons_) {
    if (s.row == row) return &s;
  }
  return nullptr;
}

// For "-u 12K -d 3K", the search for a blank starts one character past the marker's space. Upload
// becomes " 12K ", which runs from after the marker up to and including the next blank. Download
// becomes " 3K", which runs to the end because no blank follows. With one marker, its part takes
// the rest of the text and the other part stays empty; with no marker, both are empty.
void CQoListSync::SplitSpeeds(const QString& text, QString* upload, QString* download) {
  upload->clear();
  download->clear();
  const int u = text.indexOf(QLatin1String("-u"));
  const int d = text.indexOf(QLatin1String("-d"));
  if (u >= 0 && d >= 0) {
    const auto field = [&text](int marker) {
      const int blank = text.indexOf(QLatin1Char(' '), marker + 3);
      return blank < 0 ? text.mid(marker + 2) : text.mid(marker + 2, blank - (marker + 2) + 1);
    };
    *upload = field(u);
    *download = field(d);
  } else if (u >= 0) {
    *upload = text.mid(u + 2);
  } else if (d >= 0) {
    *download = text.mid(d + 2);
  }
}

void CQoListSync::DrawName(QPainter* p, int row, const QRect& cell) {
  // The mark image is centred in the strip left of the row icon, sized kIconX wide and the cell's
  // full height.
  if (At(marks_, row, 0) != 0 && IsDrawable(mark_image_)) {
    const QRect area(cell.left(), cell.top(), kIconX, cell.height());
    mark_image_->DrawStretched(
        p, CenterRect(area, mark_image_->GetWidth(), mark_image_->GetHeight()));
  }
  // Without an item image the method returns before drawing any text, so such rows show no name.
  if (!HasItemImage(row)) return;
  const CSkinImage* icon = GetItemImage(row);
  const QRect icon_rect = qolist::ImageRectCentredV(icon, cell.left() + kIconX, cell);
  const int icon_right = qolist::DrawImageCentredV(p, icon, cell.left() + kIconX, cell);
  const QString text = GetItemText(row, 0);
  const int nl = text.indexOf(QLatin1Char('\n'));
  // Single line: large font, box one pixel taller than a line, centred vertically between the
  // icon's gap and a gap of the same size before the cell's right edge.
  if (nl < 0) {
    p->setFont(GetLargeFont());
    const int h = qolist::LineHeight(p) + 1;
    QRect r(icon_right + kTextGap, 0, cell.right() + 1 - kTextGap - (icon_right + kTextGap), h);
    CenterRectV(cell, h, &r);
    qolist::DrawLine(p, r, text);
    return;
  }
  // With a newline, the title is bottom-aligned in a box starting 3 px above the icon's top, or at
  // the cell's middle when the icon rect is empty. The part after the first newline is drawn small
  // and grey against the cell's bottom. Neither box keeps a right gap.
  const int icon_top = icon_rect.isEmpty() ? cell.center().y() : icon_rect.top();
  p->setFont(GetLargeFont());
  const int title_h = qolist::LineHeight(p);
  qolist::DrawLine(p, QRect(icon_right + kTextGap, icon_top - 3,
                            cell.right() + 1 - (icon_right + kTextGap), title_h),
                   text.left(nl), Qt::AlignLeft | Qt::AlignBottom);
  p->setFont(GetSmallFont());
  p->setPen(QoColor(qolist::kSecondaryGrey));
  const int sub_h = qolist::LineHeight(p);
  qolist::DrawLine(p, QRect(icon_right + kTextGap, cell.bottom() + 1 - sub_h,
                            cell.right() + 1 - (icon_right + kTextGap), sub_h),
                   text.mid(nl + 1), Qt::AlignLeft | Qt::AlignTop);
}

void CQoListSync::DrawStatus(QPainter* p, int row, const QRect& cell) {
  const QString text = GetItemText(row, 1);
  // With no status records at all, the plain text is drawn. Once any record exists, rows without
  // one draw nothing in this column, not even their text.
  if (status_icons_.empty()) {
    qolist::DrawLine(p, cell.adjusted(kStatusX, 0, 0, 0), text);
    return;
  }
  const StatusIcon* status = FindStatus(row);
  if (!status) return;
  const int icon_right = qolist::DrawImageCentredV(p, status->icon, cell.left() + kStatusX, cell);
  // Text starts 9 px right of the icon, or 9 px into the cell when the icon can't be drawn.
  const int left = IsDrawable(status->icon) ? icon_right + 9 : cell.left() + 9;
  p->setPen(QoColor(At(counts_, row, 0) != 0 ? qolist::kCountBlue : qolist::kSecondaryGrey));
  qolist::DrawLine(p, QRect(left, cell.top(), cell.right() + 1 - kTextGap - left, cell.height()),
                   text);
}

void CQoListSync::DrawState(QPainter* p, int row, const QRect& cell) {
  const QString text = GetItemText(row, 2);
  const int state = At(states_, row, kPlain);
  if (state == kError) {
    const int right = qolist::DrawImageCentredV(p, error_image_, cell.left(), cell);
    p->setPen(QoColor(qolist::kErrorRed));
    qolist::DrawLine(p, QRect(right + 8, cell.top(), cell.right() + 1 - (right + 8), cell.height()),
                     text);
    return;
  }
  QString up, down;
  if (state == kSpeeds) SplitSpeeds(text, &up, &down);
  // Plain text is drawn for every state except 2. For state 2 it is drawn only when neither marker
  // occurs in the text.
  if (state != kSpeeds || (up.isEmpty() && down.isEmpty() && !text.contains(QLatin1String("-u")) &&
                           !text.contains(QLatin1String("-d")))) {
    qolist::DrawLine(p, cell.adjusted(kStatusX, 0, 0, 0), text);
    return;
  }
  const int cell_end = cell.right() + 1;
  int x = cell.left();
  // Each part draws its arrow and then its text, clipped to what is left of the cell. A missing
  // arrow pushes x to the cell's end, which skips that part and every later one. Upload is always
  // drawn before download.
  const auto part = [&](const CSkinImage* arrow, const QString& part_text) {
    if (!IsDrawable(arrow)) x = cell_end;
    if (x >= cell_end) return;
    x = qolist::DrawImageCentredV(p, arrow, x, cell);
    const int w = std::min(qolist::TextWidth(p, part_text), cell_end - x);
    qolist::DrawLine(p, QRect(x, cell.top(), w, cell.height()), part_text);
    x += w;
  };
  if (text.contains(QLatin1String("-u"))) part(upload_image_, up);
  if (text.contains(QLatin1String("-d"))) part(download_image_, down);
}

void CQoListSync::DrawSubItem(QPainter* p, int row, int column, const QRect& cell) {
  switch (column) {
    case 0:
      DrawName(p, row, cell);
      break;
    case 1:
      DrawStatus(p, row, cell);
      break;
    case 2:
      DrawState(p, row, cell);
      break;
    case 3:
      p->setPen(QoColor(qolist::kLinkBlue));
      p->drawText(cell, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                  GetItemText(row, 3));
      break;
    case 4:
      // Rows in error and rows whose index is below the folder count get no action image.
      if (IsRowInError(row) || row < folder_count_) break;
      qolist::DrawImageCentredV(p, action_image_, cell.left(), cell);
      break;
    default:
      break;
  }
}

// The hand cursor shows over the first 90 px of the status cell and anywhere in the state cell,
// whose text is the tip in state 1. It also shows in the link cell, and over the first 15 px of
// the action cell for rows at or past the folder count that are either not in error or carry a
// non-zero flag. In file-list mode the status and state zones are replaced by a name tip from 60
// px in, inset 3 px at top and bottom. The base handler runs after the cursor and tip are set.
void CQoListSync::mouseMoveEvent(QMouseEvent* event) {
  const QPoint pt = event->position().toPoint();
  bool hand = false;
  QString tip;
  // Cells of different rows never overlap: only the row under the pointer
  // can match.
  const int row = HitRow(pt);
  QRect cell;
  if (row >= 0) {
    if (!file_list_mode_) {
      if (GetCellRect(row, 1, &cell) && pt.x() >= cell.left() && pt.x() < cell.left() + kStatusHot &&
          cell.contains(pt)) {
        hand = true;
      }
      if (GetCellRect(row, 2, &cell) && cell.contains(pt)) {
        hand = true;
        if (GetRowState(row) == kToolTip) tip = GetItemText(row, 2);
      }
    } else if (GetCellRect(row, 0, &cell)) {
      const QRect zone(cell.left() + kFileTipX, cell.top() + 3, cell.width() - kFileTipX,
                       cell.height() - 6);
      if (zone.contains(pt)) tip = GetItemText(row, 0);
    }
    if (GetCellRect(row, 3, &cell) && cell.contains(pt)) hand = true;
    if (GetCellRect(row, 4, &cell) && cell.contains(pt) && pt.x() < cell.left() + kActionHot &&
        row >= folder_count_ && (!IsRowInError(row) || GetRowFlag(row) != 0)) {
      hand = true;
    }
  }
  SetHandCursor(hand);
  UpdateToolTip(tip);
  CQoListCtrl::mouseMoveEvent(event);
}
