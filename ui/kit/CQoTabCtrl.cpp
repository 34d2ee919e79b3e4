/*
 * Implements the skinned tab strip. Tabs are heap records laid out left to right from an origin,
 * each tab's width plus gap shifting the next one, and hit testing walks the same layout. Painting
 * draws the parent's background, the strip background, then for each tab a background chosen by
 * selected, hovered or normal state, with its icon and text. Images come from the shared
 * CSkinCache and go back to it. Mouse handling tracks hover, changes the selection on a left press
 * and moves an optional drag window while the left button is held.
 */
#include "ui/kit/CQoTabCtrl.h"

#include <QMouseEvent>
#include <QPainter>

#include "ui/kit/CSkinCache.h"
#include "ui/kit/CSkinImage.h"

namespace {


// Every image slot of the strip is filled through this one call into the shared cache.
void Replace(CSkinImage** slot, unsigned id, const QString& type, const QMargins* margins) {
  CSkinCache::GetInstance().ReplaceImage(slot, id, type, margins);
}

constexpr int kTextFlags = Qt::TextSingleLine | Qt::AlignVCenter;

}  // namespace

CQoTabCtrl::CQoTabCtrl(QWidget* parent)
    : QWidget(parent), icon_text_color_(Qt::white), selected_text_color_(Qt::white) {
  setMouseTracking(true);
  setFocusPolicy(Qt::ClickFocus);
}

CQoTabCtrl::~CQoTabCtrl() {
  CSkinCache& cache = CSkinCache::GetInstance();
  cache.ReleaseImage(&background_);
  cache.ReleaseImage(&normal_);
  cache.ReleaseImage(&hover_);
  cache.ReleaseImage(&selected_image_);
  for (auto& tab : tabs_) ReleaseTab(tab.get());
}

// Used before a tab's icons are replaced and for every tab on destruction.
void CQoTabCtrl::ReleaseTab(TabInfo* tab) {
  CSkinCache& cache = CSkinCache::GetInstance();
  cache.ReleaseImage(&tab->icon);
  cache.ReleaseImage(&tab->selected_icon);
}

// The argument is kept only as the tab's id; other methods take the returned position, so adding
// tabs 7 and 3 gives indexes 0 and 1.
int CQoTabCtrl::AddTab(int index) {
  auto tab = std::make_unique<TabInfo>();
  tab->id = index;
  tabs_.push_back(std::move(tab));
  return static_cast<int>(tabs_.size()) - 1;
}

// Tabs added later stay 0 x 0. Example: three tabs and item 50 x 20 grow the update area by 150
// wide and 20 high; a second call grows it again.
QSize CQoTabCtrl::SetItemSize(const QSize& tab, const QSize& item) {
  for (auto& t : tabs_) {
    t->width = tab.width();
    t->height = tab.height();
    update_rect_.setWidth(update_rect_.width() + item.width());
  }
  update_rect_.setHeight(update_rect_.height() + item.height());
  const QSize previous = item_size_;
  item_size_ = item;
  return previous;
}

void CQoTabCtrl::SetTabGap(int index, int gap) {
  if (index < 0 || index >= GetTabCount()) return;
  tabs_[static_cast<size_t>(index)]->gap = gap;
}

void CQoTabCtrl::SetTabText(int index, const QString& text) {
  if (index < 0 || index >= GetTabCount()) return;
  tabs_[static_cast<size_t>(index)]->text = text;
  update();
}

bool CQoTabCtrl::SetTabIcons(int index, unsigned icon, unsigned selected_icon, const QString& type) {
  if (index < 0 || index >= GetTabCount()) return false;
  TabInfo* tab = tabs_[static_cast<size_t>(index)].get();
  ReleaseTab(tab);
  // A zero selected icon falls back to the normal icon, so a tab given one icon shows it in both
  // states.
  if (selected_icon == 0) selected_icon = icon;
  Replace(&tab->icon, icon, type, nullptr);
  Replace(&tab->selected_icon, selected_icon, type, nullptr);
  update();
  return tab->selected_icon && (icon == 0 || tab->icon);
}

bool CQoTabCtrl::SetTabImages(unsigned normal, unsigned hover, unsigned selected, const QString& type,
                              const QMargins* margins) {
  Replace(&normal_, normal, type, margins);
  Replace(&hover_, hover, type, margins);
  Replace(&selected_image_, selected, type, margins);
  update();
  return normal_ && hover_ && selected_image_;
}

bool CQoTabCtrl::SetBackgroundImage(unsigned id, const QString& type, const QMargins* margins) {
  Replace(&background_, id, type, margins);
  update();
  return background_ != nullptr;
}

void CQoTabCtrl::SetTabOrigin(int x, int y) {
  origin_ = QPoint(x, y);
  update();
}

void CQoTabCtrl::SetTabTextColors(const QColor& text, const QColor& selected_text) {
  icon_text_color_ = text;
  selected_text_color_ = selected_text;
  update();
}

void CQoTabCtrl::SetCurSel(int index) {
  selected_ = index;
  update();
}

// Example: origin x 10 and tabs 80 wide with 4 px gaps put tab 2 at x 178 (10 + 84 + 84).
QRect CQoTabCtrl::GetTabRect(int index) const {
  int x = origin_.x();
  for (int i = 0; i < GetTabCount(); ++i) {
    const TabInfo& t = *tabs_[static_cast<size_t>(i)];
    if (i == index) return QRect(x, origin_.y(), t.width, t.height);
    x += t.width + t.gap;
  }
  return QRect();
}

// With no negative gaps tabs never overlap, so the first match is the only one.
int CQoTabCtrl::HitTest(const QPoint& pos) const {
  for (int i = 0; i < GetTabCount(); ++i) {
    if (GetTabRect(i).contains(pos)) return i;
  }
  return -1;
}

// The parent's background goes first, so where the strip background or a tab image is absent the
// parent's pixels show.
void CQoTabCtrl::paintEvent(QPaintEvent*) {
  QPainter p(this);
  DrawParentBackground(this, &p);
  if (IsDrawable(background_)) background_->Draw(&p, rect());
  p.setFont(GetNormalFont());
  for (int i = 0; i < GetTabCount(); ++i) PaintTab(&p, i, *tabs_[static_cast<size_t>(i)], GetTabRect(i));
}

void CQoTabCtrl::PaintTab(QPainter* p, int index, const TabInfo& tab, const QRect& r) {
  // Selected wins over hovered: hovering the selected tab keeps the selected image.
  const bool selected = index == selected_;
  CSkinImage* back = selected ? selected_image_ : index == hovered_ ? hover_ : normal_;
  if (IsDrawable(back)) back->Draw(p, r);
  CSkinImage* icon = selected ? tab.selected_icon : tab.icon;
  const bool has_icon = IsDrawable(icon);
  const bool has_text = !tab.text.isEmpty();
  const QFontMetrics fm = p->fontMetrics();
  if (has_icon && has_text) {
    const int iw = icon->GetWidth(), ih = icon->GetHeight();
    const QSize ts = fm.size(Qt::TextSingleLine, tab.text);
    p->setPen(selected ? selected_text_color_ : icon_text_color_);
    if (icon_layout_ == kIconAbove) {
      // Icon and text are centred together as one column with a 5 px gap, then the text is centred
      // across the tab on its own, so text wider than the icon can start left of it.
      const QRect block = CenterRect(r, iw, ih + ts.height() + 5);
      const QRect icon_rect(block.x(), block.y(), iw, ih);
      icon->Draw(p, icon_rect);
      const QRect text_block = CenterRect(r, ts.width(), ts.height());
      const QRect text_rect(text_block.x(), icon_rect.y() + ih + 5, ts.width(), ts.height());
      p->drawText(text_rect, kTextFlags, fm.elidedText(tab.text, Qt::ElideRight, text_rect.width()));
    } else {
      // Icon, a 10 px gap and the text are centred as one row; the text rectangle spans the tab's
      // full height so the text is centred vertically in the tab.
      const QRect block = CenterRect(r, ts.width() + iw + 10, ih);
      const QRect icon_rect(block.x(), block.y(), iw, block.height());
      icon->Draw(p, icon_rect);
      const QRect text_rect(icon_rect.x() + iw + 10, r.y(), ts.width(), r.height());
      p->drawText(text_rect, kTextFlags, fm.elidedText(tab.text, Qt::ElideRight, text_rect.width()));
    }
  } else if (has_icon) {
    icon->Draw(p, CenterRect(r, icon->GetWidth(), icon->GetHeight()));
  } else if (has_text) {
    p->setPen(selected ? QColor(Qt::white) : normal_text_color_);
    p->drawText(r, kTextFlags | Qt::AlignHCenter, fm.elidedText(tab.text, Qt::ElideRight, r.width()));
  }
}

void CQoTabCtrl::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) {
    QWidget::mousePressEvent(event);
    return;
  }
  setFocus(Qt::MouseFocusReason);
  const int hit = HitTest(event->position().toPoint());
  // A press on the selected tab or outside every tab keeps the selection; only the update area is
  // repainted.
  if (hit >= 0 && hit != selected_) {
    selected_ = hit;
    update(update_rect_);
    emit selChanged();
  }
  // A drag can start anywhere on the strip, tabs included; the offset keeps the pointer at the
  // same distance from the window's frame corner while it moves.
  if (drag_window_) {
    dragging_ = true;
    drag_offset_ = event->globalPosition().toPoint() - drag_window_->frameGeometry().topLeft();
  }
  event->accept();
}

void CQoTabCtrl::mouseMoveEvent(QMouseEvent* event) {
  // While dragging, hover is not updated and the base handler is not called.
  if (dragging_ && drag_window_ && (event->buttons() & Qt::LeftButton)) {
    drag_window_->move(event->globalPosition().toPoint() - drag_offset_);
    return;
  }
  const int hit = HitTest(event->position().toPoint());
  if (hit != hovered_) {
    hovered_ = hit;
    update(update_rect_);
  }
  QWidget::mouseMoveEvent(event);
}

void CQoTabCtrl::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton) dragging_ = false;
  QWidget::mouseReleaseEvent(event);
}

void CQoTabCtrl::leaveEvent(QEvent* event) {
  if (hovered_ != -1) {
    hovered_ = -1;
    update(update_rect_);
  }
  QWidget::leaveEvent(event);
}

void CQoTabCtrl::hideEvent(QHideEvent* event) {
  // Hiding ends a drag so a later move without a fresh press cannot move the window, and clears
  // hover so the strip shows none when shown again.
  dragging_ = false;
  hovered_ = -1;
  QWidget::hideEvent(event);
}

void CQoTabCtrl::changeEvent(QEvent* event) {
  // Disabling ends a drag for the same reason; enabling leaves the state unchanged.
  if (event->type() == QEvent::EnabledChange && !isEnabled()) dragging_ = false;
  QWidget::changeEvent(event);
}
