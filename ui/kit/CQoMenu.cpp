/*
 * Implements a frameless popup menu that draws its own items, tracks hover by mouse and arrow
 * keys, and blocks the caller in TrackPopup until the menu hides. Items can be appended only
 * between CreatePopup and DestroyMenu. Item sizes come from MeasureItem, and each item rect is
 * rebuilt from the sizes of the items above it. Choosing an item records its command id, hides the
 * menu and posts a CQoCommandEvent to the owner; hideEvent then ends the nested event loop that
 * TrackPopup runs.
 */
#include "ui/kit/CQoMenu.h"

#include <algorithm>

#include <QCoreApplication>
#include <QEventLoop>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>

#include "ui/kit/CQoCommandEvent.h"
#include "ui/kit/CSkinCache.h"
#include "ui/kit/CSkinImage.h"
#include "ui/kit/QoLook.h"

// Mouse tracking delivers moves without a pressed button, which hover needs. Strong focus lets the
// popup receive the arrow, Enter and Escape keys. Opaque painting requires paintEvent to cover the
// whole widget, which it does by filling the background first.
CQoMenu::CQoMenu() : QWidget(nullptr, Qt::Popup | Qt::FramelessWindowHint) {
  setMouseTracking(true);
  setAttribute(Qt::WA_OpaquePaintEvent);
  setFocusPolicy(Qt::StrongFocus);
}

CQoMenu::~CQoMenu() { DestroyMenu(); }

// Only sets the flag that AppendItem requires; no window is made here.
bool CQoMenu::CreatePopup() {
  created_ = true;
  return true;
}

void CQoMenu::SetItemSize(int width, int height) {
  item_width_ = width;
  item_height_ = height;
}

// The second argument is ignored.
void CQoMenu::SetIconAreaWidth(int cx, int) { icon_area_width_ = cx; }

bool CQoMenu::AppendItem(int command_id, const QString& text, unsigned icon, unsigned hover_icon,
                         unsigned flags) {
  // Fails before CreatePopup, after DestroyMenu, and for any item carrying the separator flag.
  // Both icons are taken from the cache as PNG images, and a failed load is only noticed when
  // DrawItem checks the icon.
  if (!created_ || (flags & kSeparator) != 0) return false;
  Item item;
  item.command_id = command_id;
  item.text = text;
  item.flags = flags;
  CSkinCache& cache = CSkinCache::GetInstance();
  item.icon = cache.AcquireImage(icon, "PNG");
  item.hover_icon = cache.AcquireImage(hover_icon, "PNG");
  items_.push_back(item);
  return true;
}

bool CQoMenu::DestroyMenu() {
  // Hiding first also quits a running TrackPopup loop through hideEvent. The return value tells
  // whether the menu had been created.
  const bool existed = created_;
  if (isVisible()) hide();
  CSkinCache& cache = CSkinCache::GetInstance();
  for (Item& item : items_) {
    cache.ReleaseImage(&item.icon);
    cache.ReleaseImage(&item.hover_icon);
  }
  items_.clear();
  created_ = false;
  hovered_ = -1;
  return existed;
}

QSize CQoMenu::MeasureItem(int index) const {
  if (index < 0 || index >= GetItemCount()) return QSize();
  // A fixed size applies only when both width and height are non-zero. Otherwise the width is the
  // text's advance in the normal font plus kTextExtra.
  if (item_width_ != 0 && item_height_ != 0) return QSize(item_width_, item_height_);
  const QFontMetrics fm(GetNormalFont());
  return QSize(fm.horizontalAdvance(items_[static_cast<size_t>(index)].text) + kTextExtra,
               kDefaultItemHeight);
}

QSize CQoMenu::MenuSize() const {
  int width = 0;
  int height = 0;
  for (int i = 0; i < GetItemCount(); ++i) {
    const QSize s = MeasureItem(i);
    width = std::max(width, s.width());
    height += s.height();
  }
  return QSize(width, height);
}

// Each item spans the full menu width, and its top is the sum of the heights above it.
QRect CQoMenu::GetItemRect(int index) const {
  if (index < 0 || index >= GetItemCount()) return QRect();
  int top = 0;
  for (int i = 0; i < index; ++i) top += MeasureItem(i).height();
  return QRect(0, top, MenuSize().width(), MeasureItem(index).height());
}

// Indices out of range, including -1 for no hover, count as disabled, and so does either the
// grayed or the disabled flag.
bool CQoMenu::IsEnabled(int index) const {
  return index >= 0 && index < GetItemCount() &&
         (items_[static_cast<size_t>(index)].flags & (kGrayed | kDisabled)) == 0;
}

void CQoMenu::DrawItem(QPainter* p, int index, const QRect& rect, bool selected) const {
  if (index < 0 || index >= GetItemCount()) return;
  const Item& item = items_[static_cast<size_t>(index)];
  const bool enabled = IsEnabled(index);
  p->save();
  p->setClipRect(rect);
  p->fillRect(rect, QoColor(kItemBackground));
  // The hover band, inset 2 px, appears only on an enabled selected item. A disabled selected item
  // still shows its hover icon.
  if (selected && enabled) p->fillRect(rect.adjusted(2, 2, -2, -2), QoColor(kHoverBandColour));

  const CSkinImage* icon = (selected && IsDrawable(item.hover_icon)) ? item.hover_icon : item.icon;
  if (IsDrawable(icon)) {
    const QRect cell(rect.left(), rect.top(), icon_area_width_, rect.height());
    icon->DrawAt(p, cell.left() + (cell.width() - icon->GetWidth()) / 2,
                 cell.top() + (cell.height() - icon->GetHeight()) / 2);
  }

  p->setFont(GetNormalFont());
  p->setPen(!enabled ? GetTextColor() : selected ? GetHoverTextColor() : GetNormalTextColor());
  const QRect text_rect(rect.left() + icon_area_width_, rect.top(),
                        std::max(0, rect.width() - icon_area_width_ - 5), rect.height());
  p->drawText(text_rect, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine | Qt::TextDontClip,
              item.text);

  // The menu's frame, where it crosses this item.
  const QSize menu = MenuSize();
  CSkinCache::DrawFrame(p, QRect(0, 0, rect.right() + 1, menu.height()), 1, QoColor(kFrameColour));
  p->restore();
}

void CQoMenu::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.fillRect(rect(), QoColor(kItemBackground));
  for (int i = 0; i < GetItemCount(); ++i) DrawItem(&p, i, GetItemRect(i), i == hovered_);
}

int CQoMenu::ItemAt(const QPoint& pos) const {
  for (int i = 0; i < GetItemCount(); ++i) {
    if (GetItemRect(i).contains(pos)) return i;
  }
  return -1;
}

void CQoMenu::SetHovered(int index) {
  // Repaints only when the hovered index actually changes.
  if (index == hovered_) return;
  hovered_ = index;
  update();
}

void CQoMenu::mouseMoveEvent(QMouseEvent* event) { SetHovered(ItemAt(event->position().toPoint())); }

void CQoMenu::leaveEvent(QEvent* event) {
  SetHovered(-1);
  QWidget::leaveEvent(event);
}

void CQoMenu::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton && event->button() != Qt::RightButton) return;
  const int index = ItemAt(event->position().toPoint());
  // A release over no item hides the menu only when it falls outside the widget. A release over a
  // disabled item is ignored, and the menu stays open.
  if (index < 0) {
    if (!rect().contains(event->position().toPoint())) hide();
    return;
  }
  if (IsEnabled(index)) Choose(index);
}

void CQoMenu::keyPressEvent(QKeyEvent* event) {
  const int n = GetItemCount();
  switch (event->key()) {
    case Qt::Key_Escape:
      hide();
      return;
    case Qt::Key_Return:
    case Qt::Key_Enter:
      if (IsEnabled(hovered_)) Choose(hovered_);
      return;
    case Qt::Key_Down:
    case Qt::Key_Up: {
      const int step = event->key() == Qt::Key_Down ? 1 : -1;
      // With nothing hovered, Down starts from -1 and lands on 0, and Up starts from n and lands
      // on n-1. The double modulo keeps the index non-negative: from 0 with step -1 among 4 items,
      // ((-1 % 4) + 4) % 4 = 3. There are at most n tries, so the hover stays put when no item is
      // enabled, and with no items the loop never runs, which avoids a modulo by zero.
      int i = hovered_ >= 0 ? hovered_ : (step > 0 ? -1 : n);
      for (int tries = 0; tries < n; ++tries) {
        i = ((i + step) % n + n) % n;
        if (IsEnabled(i)) {
          SetHovered(i);
          break;
        }
      }
      return;
    }
    default:
      QWidget::keyPressEvent(event);
  }
}

void CQoMenu::Choose(int index) {
  chosen_ = items_[static_cast<size_t>(index)].command_id;
  hide();
  // The event is posted rather than sent, so the owner handles it later from the event loop and
  // not inside this call.
  if (owner_) QCoreApplication::postEvent(owner_, new CQoCommandEvent(chosen_));
}

void CQoMenu::hideEvent(QHideEvent* event) {
  QWidget::hideEvent(event);
  // Quits the nested loop only while TrackPopup is running it.
  if (loop_) loop_->quit();
}

bool CQoMenu::TrackPopup(int x, int y, QWidget* owner) {
  // Resets the chosen id and the hover for this run. chosen_ stays 0 when the menu closes without
  // a choice.
  chosen_ = 0;
  hovered_ = -1;
  owner_ = owner;
  const QSize size = MenuSize();
  resize(size);
  QPoint at(x, y);
  if (const QScreen* screen = QGuiApplication::screenAt(at) ? QGuiApplication::screenAt(at)
                                                            : QGuiApplication::primaryScreen()) {
    const QRect area = screen->geometry();
    // Overflow flips the menu to the other side of the point. On a screen 1920 px wide, a 200 px
    // menu at x 1800 ends at 2000, past 1920, so it moves to x 1600. The point is then clamped so
    // the menu never starts left of or above the screen.
    if (at.x() + size.width() > area.right() + 1) at.rx() -= size.width();
    if (at.y() + size.height() > area.bottom() + 1) at.ry() -= size.height();
    at.rx() = std::max(at.x(), area.left());
    at.ry() = std::max(at.y(), area.top());
  }
  move(at);
  QEventLoop loop;
  loop_ = &loop;
  show();
  activateWindow();
  setFocus(Qt::PopupFocusReason);
  // The loop runs only if the popup actually became visible; otherwise no hide would ever quit it.
  // Clearing loop_ afterwards keeps a later hide from touching this finished local loop. The call
  // returns true in every case.
  if (isVisible()) loop.exec();
  loop_ = nullptr;
  owner_ = nullptr;
  return true;
}
