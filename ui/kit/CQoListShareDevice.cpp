/*
 * Paints a list of share rows, each with a check box, an icon, a name and two exclusive choices,
 * where each choice is an image and a text. Every row keeps a state for its check and for each
 * choice: off, on, one of their hover variants, or absent. The states index the two four-image
 * arrays, so the images are stored in the order off, off hover, on, on hover. mouseMoveEvent swaps
 * in the hover variants, mousePressEvent changes the on and off values and posts a row-pressed
 * event to the parent, and GetRowState reads the result; rows whose check is absent ignore the
 * mouse.
 */
#include "ui/kit/CQoListShareDevice.h"

#include <QCoreApplication>
#include <QMouseEvent>
#include <QPainter>

#include "ui/kit/CQoListEvent.h"
#include "ui/kit/CSkinCache.h"
#include "ui/kit/CSkinImage.h"
#include "ui/kit/QoListPaint.h"
#include "ui/kit/QoLook.h"

namespace {

constexpr unsigned kUncheckedText = 0x666666;

bool IsOn(int state) { return state == CQoListShareDevice::kOn || state == CQoListShareDevice::kOnHover; }

// The hover variant of a state entering (true) or leaving (false) its spot.
int Hovered(int state, bool over) {
  switch (state) {
    // kOff entering gives kOffHover and kOffHover leaving gives kOff; a state that already matches
    // stays as it is.
    case CQoListShareDevice::kOff: return over ? CQoListShareDevice::kOffHover : state;
    case CQoListShareDevice::kOffHover: return over ? state : CQoListShareDevice::kOff;
    case CQoListShareDevice::kOn: return over ? CQoListShareDevice::kOnHover : state;
    case CQoListShareDevice::kOnHover: return over ? state : CQoListShareDevice::kOn;
    // kAbsent and any other value pass through unchanged, so absent choices stay absent.
    default: return state;
  }
}

}  // namespace

CQoListShareDevice::CQoListShareDevice(QWidget* parent) : CQoScrollHost(parent) {
  setFocusPolicy(Qt::ClickFocus);
}

CQoListShareDevice::~CQoListShareDevice() {
  DeleteAllRows();
  for (CSkinImage*& i : check_images_) CSkinCache::GetInstance().ReleaseImage(&i);
  for (CSkinImage*& i : choice_images_) CSkinCache::GetInstance().ReleaseImage(&i);
}

bool CQoListShareDevice::SetFour(CSkinImage** images, const unsigned ids[4], const QString& type) {
  for (int i = 0; i < 4; ++i) {
    // A zero id fails the whole set before any image is touched.
    if (ids[i] == 0) return false;
  }
  bool all = true;
  for (int i = 0; i < 4; ++i) {
    // All four images are replaced even after one fails; the result is true only when every one is
    // drawable.
    all &= IsDrawable(CSkinCache::GetInstance().ReplaceImage(&images[i], ids[i], type, nullptr));
  }
  return all;
}

bool CQoListShareDevice::SetCheckImages(unsigned off, unsigned off_hover, unsigned on,
                                        unsigned on_hover, const QString& type) {
  const unsigned ids[4] = {off, off_hover, on, on_hover};
  return SetFour(check_images_, ids, type);
}

bool CQoListShareDevice::SetChoiceImages(unsigned off, unsigned off_hover, unsigned on,
                                         unsigned on_hover, const QString& type) {
  const unsigned ids[4] = {off, off_hover, on, on_hover};
  return SetFour(choice_images_, ids, type);
}

int CQoListShareDevice::InsertRow(int row_id) {
  // The id only bounds the call: the row is always appended and the id is not kept.
  if (row_id > GetRowCount()) return -1;
  rows_.push_back(ShareRow());
  // Rows here have no header, so the content height is the row count times the row height.
  CheckContent(GetRowCount() * row_height_);
  return GetRowCount() - 1;
}

bool CQoListShareDevice::SetRowIcon(int row, unsigned id, int state, const QString& type) {
  // Id 0 or a bad row fails without touching the row.
  if (id == 0 || !Valid(row)) return false;
  ShareRow& r = rows_[static_cast<size_t>(row)];
  CSkinCache::GetInstance().ReplaceImage(&r.icon, id, type, nullptr);
  // The given state is copied to the check and to both choices.
  r.check = r.first = r.second = state;
  return IsDrawable(r.icon);
}

void CQoListShareDevice::SetRowText(int row, int column, const QString& text) {
  if (!Valid(row)) return;
  ShareRow& r = rows_[static_cast<size_t>(row)];
  switch (column) {
    case 0: r.name = text; break;
    case 1: r.first_text = text; break;
    case 2: r.second_text = text; break;
    default: break;
  }
}

QString CQoListShareDevice::GetRowText(int row, int column) const {
  if (!Valid(row)) return QString();
  const ShareRow& r = rows_[static_cast<size_t>(row)];
  // Any column other than 0 and 1 reads the second text, so column 5 returns it too.
  return column == 0 ? r.name : column == 1 ? r.first_text : r.second_text;
}

void CQoListShareDevice::SetRowDeviceId(int row, int id) {
  if (Valid(row)) rows_[static_cast<size_t>(row)].device_id = id;
}

int CQoListShareDevice::GetRowDeviceId(int row) const {
  return Valid(row) ? rows_[static_cast<size_t>(row)].device_id : -1;
}

int CQoListShareDevice::GetRowState(int row) const {
  if (!Valid(row)) return -1;
  const ShareRow& r = rows_[static_cast<size_t>(row)];
  // The first choice wins when both are on; 0 means neither is on and -1 means a bad row.
  if (IsOn(r.first)) return 1;
  if (IsOn(r.second)) return 2;
  return 0;
}

void CQoListShareDevice::SetRowChoice(int row, int choice) {
  if (!Valid(row) || (choice != 1 && choice != 2)) return;
  ShareRow& r = rows_[static_cast<size_t>(row)];
  // The other choice keeps its state, and a hover variant on the chosen one is overwritten by
  // plain kOn.
  r.check = kOn;
  (choice == 1 ? r.first : r.second) = kOn;
}

void CQoListShareDevice::DeleteAllRows() {
  for (ShareRow& r : rows_) CSkinCache::GetInstance().ReleaseImage(&r.icon);
  // Rows are removed without touching the content offset or calling CheckContent.
  rows_.clear();
}

const CQoListShareDevice::ShareRow* CQoListShareDevice::GetRow(int row) const {
  return Valid(row) ? &rows_[static_cast<size_t>(row)] : nullptr;
}

QRect CQoListShareDevice::GetRowRect(int row) const {
  // There is no bounds check: any row number gives a rect, counted from the content offset.
  return QRect(0, row * row_height_ + GetContentOffset(), ContentWidth(), row_height_);
}

QRect CQoListShareDevice::CheckSpot(const QRect& row) const {
  const CSkinImage* image = check_images_[kOff];
  // Without a drawable unchecked image the spot is empty, so no row's check ever takes a hover
  // state.
  if (!IsDrawable(image)) return QRect();
  // The spot sits 5 px right of the row's left and is centred vertically.
  return qolist::ImageRectCentredV(image, row.left() + 5, row);
}

void CQoListShareDevice::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.fillRect(rect(), Qt::white);
  DrawParentBackground(this, &p);
  p.setFont(GetLargeFont());
  for (int i = 0; i < GetRowCount(); ++i) {
    const QRect r = GetRowRect(i);
    if (r.bottom() < 0 || r.top() >= height()) continue;  // out of view
    DrawRow(&p, rows_[static_cast<size_t>(i)], r);
  }
  DrawScrollBar(&p);
}

void CQoListShareDevice::DrawRow(QPainter* p, const ShareRow& row, const QRect& r) {
  // Every check image is placed with the size of the unchecked one.
  const CSkinImage* unchecked = check_images_[kOff];
  const int check_w = IsDrawable(unchecked) ? unchecked->GetWidth() : 0;
  if (row.check != kAbsent && IsDrawable(unchecked)) {
    const CSkinImage* image = check_images_[row.check];
    // The state's image is stretched into the unchecked image's rect at the row's left, so images
    // of different sizes still line up.
    if (IsDrawable(image)) image->DrawStretched(p, qolist::ImageRectCentredV(unchecked, r.left(), r));
  }
  // The icon follows 5 px after the check column, and the returned value is taken as the icon's
  // right edge.
  const int icon_right = qolist::DrawImageCentredV(p, row.icon, r.left() + check_w + 5, r);
  p->setPen(QoColor(qolook::kBodyText));
  // The name is cut at kFirstChoiceX.
  qolist::DrawLine(p, QRect(icon_right + 5, r.top(), kFirstChoiceX - (icon_right + 5), r.height()), row.name);
  // The choice texts turn grey when the check is off or off hover.
  p->setPen(row.check == kOff || row.check == kOffHover ? QoColor(kUncheckedText) : QoColor(qolook::kBodyText));
  const int xs[2] = {kFirstChoiceX, kSecondChoiceX};
  const int states[2] = {row.first, row.second};
  const QString* texts[2] = {&row.first_text, &row.second_text};
  for (int c = 0; c < 2; ++c) {
    const CSkinImage* image = states[c] == kAbsent ? nullptr : choice_images_[states[c]];
    const int image_right = qolist::DrawImageCentredV(p, image, xs[c], r);
    // The text starts 5 px after the choice image, or at the column's x when there is no image;
    // each text runs to the row's right edge.
    const int left = IsDrawable(image) ? image_right + 5 : xs[c];
    qolist::DrawLine(p, QRect(left, r.top(), r.left() + r.width() - left, r.height()), *texts[c]);
  }
}

void CQoListShareDevice::mousePressEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton) {
    const QPoint pt = event->position().toPoint();
    for (int i = 0; i < GetRowCount(); ++i) {
      ShareRow& r = rows_[static_cast<size_t>(i)];
      const QRect rr = GetRowRect(i);
      // Only the first row whose span, bottom included, holds the point is handled; rows with an
      // absent check are skipped.
      if (r.check == kAbsent || pt.y() < rr.top() || pt.y() > rr.bottom()) continue;
      // The zones by x are: check [0, kFirstChoiceX), first choice [kFirstChoiceX,
      // kSecondChoiceX), second choice [kSecondChoiceX, kChoicesEnd).
      const bool in_check = pt.x() >= 0 && pt.x() < kFirstChoiceX;
      const bool in_first = pt.x() >= kFirstChoiceX && pt.x() < kSecondChoiceX;
      const bool in_second = pt.x() >= kSecondChoiceX && pt.x() < kChoicesEnd;
      // On a row that is on, the check zone turns all three off, and a choice zone turns that
      // choice on and the other off. A click past kChoicesEnd changes nothing but still repaints
      // and posts.
      if (IsOn(r.check)) {
        if (in_check) {
          r.check = r.first = r.second = kOff;
        } else if (in_first) {
          r.first = kOn;
          r.second = kOff;
        } else if (in_second) {
          r.second = kOn;
          r.first = kOff;
        }
      } else {
        // A row that is off turns on from a click anywhere: the second choice is chosen when the
        // click is in its zone, and the first otherwise.
        r.check = kOn;
        (in_second ? r.second : r.first) = kOn;
      }
      update(rr);
      if (parentWidget()) {
        // The event is posted, so the parent sees it after this handler returns, and Qt takes
        // ownership of it.
        QCoreApplication::postEvent(parentWidget(), new CQoListEvent(CQoListEvent::kRowPressed));
      }
      break;
    }
    setFocus(Qt::MouseFocusReason);
  }
  CQoScrollHost::mousePressEvent(event);
}

void CQoListShareDevice::mouseMoveEvent(QMouseEvent* event) {
  const QPoint pt = event->position().toPoint();
  for (int i = 0; i < GetRowCount(); ++i) {
    ShareRow& r = rows_[static_cast<size_t>(i)];
    if (r.check == kAbsent) continue;
    const QRect rr = GetRowRect(i);
    const bool in_row = pt.y() >= rr.top() && pt.y() <= rr.bottom();
    // The check hovers only inside CheckSpot, and each choice hovers only within its x zone inside
    // the row.
    const int check = Hovered(r.check, CheckSpot(rr).contains(pt));
    const int first = Hovered(r.first, in_row && pt.x() >= kFirstChoiceX && pt.x() < kSecondChoiceX);
    const int second = Hovered(r.second, in_row && pt.x() >= kSecondChoiceX && pt.x() < kChoicesEnd);
    // Only rows whose states changed are repainted.
    if (check != r.check || first != r.first || second != r.second) {
      r.check = check;
      r.first = first;
      r.second = second;
      update(rr);
    }
  }
  CQoScrollHost::mouseMoveEvent(event);
}
