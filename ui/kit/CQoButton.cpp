/*
 * Owner-draws a QPushButton in one of several types that paintEvent dispatches on type_. Skin
 * images sit in pointer slots that Take fills through CSkinCache and that ReleaseAll empties on
 * destruction. Mouse, focus, hide and enable events set pressed_, hovered_, focus_look_ and
 * toggled_, and the painters read them to pick an image and text colour. For the path bar,
 * path_items_ and path_rects_ run in parallel. PaintPathBar lays out the rectangles and sets
 * tail_count_, overflowing_ and overflow_mark_x_, and PathItemAt and PathBarPress hit-test with
 * what the last paint left.
 */
#include "ui/kit/CQoButton.h"

#include <QEnterEvent>
#include <QFontMetrics>
#include <QMouseEvent>
#include <QPainter>

#include "ui/kit/CSkinCache.h"
#include "ui/kit/CSkinImage.h"
#include "ui/kit/QoListPaint.h"
#include "ui/kit/QoLook.h"

namespace {


// Exclusive right and bottom, one past QRect::right() and QRect::bottom().
int RightOf(const QRect& r) { return r.x() + r.width(); }
int BottomOf(const QRect& r) { return r.y() + r.height(); }

// (left, top)-(right, bottom), right and bottom exclusive.
QRect Ltrb(int l, int t, int r, int b) { return QRect(l, t, r - l, b - t); }

// One line, vertically centred, cut with an ellipsis at the end.
void DrawLine(QPainter* p, const QRect& r, const QString& text, Qt::Alignment h_align) {
  // A rectangle with no width draws nothing rather than an ellipsis.
  if (r.width() <= 0) return;
  const QString shown = p->fontMetrics().elidedText(text, Qt::ElideRight, r.width());
  p->drawText(r, static_cast<int>(h_align | Qt::AlignVCenter) | Qt::TextSingleLine, shown);
}

constexpr unsigned kDisabledPushCaption = 0x9F9F9F;
constexpr unsigned kDisabledCheckCaption = 0x666666;
constexpr unsigned kHoveredPathItem = 0xC68419;
constexpr unsigned kPathBorderDefault = 0xFFFFFF;

}  // namespace

// Delegates so both constructors share the same setup.
CQoButton::CQoButton(QWidget* parent) : CQoButton(QString(), parent) {}

CQoButton::CQoButton(const QString& text, QWidget* parent)
    : QPushButton(text, parent), border_color_(QoColor(kPathBorderDefault)) {
  // Not auto-default, so getting focus in a dialog does not make it the button that Enter presses.
  setAutoDefault(false);
  setFlat(true);
  SetButtonType(kPush);
}

CQoButton::~CQoButton() { ReleaseAll(); }

void CQoButton::SetButtonType(int type) {
  type_ = type;
  // Only check boxes and radios are checkable, so isChecked in PaintCheck follows the native
  // toggle.
  setCheckable(type == kCheckBox || type == kRadio);
  if (type == kPush || type == kTool) {
    setCursor(Qt::PointingHandCursor);
  } else {
    unsetCursor();
  }
  // Only the path bar tracks the mouse with no button held, which it needs for its item highlight.
  setMouseTracking(type == kPathBar);
  update();
}

CSkinImage* CQoButton::Take(CSkinImage** slot, unsigned id, const QString& type,
                            const QMargins* margins) {
  // The slot's previous image is swapped for the new one; the result is null when the cache cannot
  // supply it.
  return CSkinCache::GetInstance().ReplaceImage(slot, id, type, margins);
}

void CQoButton::Release(CSkinImage** slot) { CSkinCache::GetInstance().ReleaseImage(slot); }

void CQoButton::ReleaseAll() {
  for (CSkinImage** slot : {&normal_, &hover_, &pressed_image_, &focus_, &disabled_, &unchecked_,
                            &unchecked_hover_, &checked_, &checked_hover_, &icon_, &hover_icon_,
                            &separator_, &second_path_}) {
    // A running GIF is stopped before its image goes back to the cache.
    if (*slot) (*slot)->StopGifAnimation();
    Release(slot);
  }
}

bool CQoButton::SetImages(unsigned normal, unsigned hover, unsigned pressed, unsigned focus,
                          const QString& type, const QMargins* margins) {
  // A zero id for hover, pressed or focus falls back to |normal|: SetImages(5, 0, 0, 0) fills all
  // four slots with image 5.
  if (normal != 0) {
    if (hover == 0) hover = normal;
    if (pressed == 0) pressed = normal;
    if (focus == 0) focus = normal;
  }
  // All four slots are emptied first, so a zero id leaves its slot empty.
  Release(&normal_);
  Release(&hover_);
  Release(&pressed_image_);
  Release(&focus_);
  if (normal != 0) Take(&normal_, normal, type, margins);
  if (hover != 0) Take(&hover_, hover, type, margins);
  if (pressed != 0) Take(&pressed_image_, pressed, type, margins);
  if (focus != 0) Take(&focus_, focus, type, margins);
  update();
  // True only when hover, pressed and focus were obtained and |normal| was either zero or obtained
  // as well.
  return hover_ && pressed_image_ && focus_ && (normal == 0 || normal_);
}

bool CQoButton::SetDisabledImage(unsigned id, const QString& type, const QMargins* margins) {
  Take(&disabled_, id, type, margins);
  update();
  // A zero id reports false, whatever the cache did with the slot.
  return id != 0 && disabled_;
}

bool CQoButton::SetCheckImages(unsigned unchecked, unsigned unchecked_hover, unsigned checked,
                               unsigned checked_hover, const QString& type) {
  Take(&unchecked_, unchecked, type, nullptr);
  Take(&unchecked_hover_, unchecked_hover, type, nullptr);
  Take(&checked_, checked, type, nullptr);
  Take(&checked_hover_, checked_hover, type, nullptr);
  update();
  return unchecked_ && unchecked_hover_ && checked_ && checked_hover_;
}

bool CQoButton::SetIcon(unsigned id, const QString& type, bool icon_left) {
  icon_left_ = icon_left;
  Take(&icon_, id, type, nullptr);
  update();
  return icon_ != nullptr;
}

bool CQoButton::SetHoverIcon(unsigned id, const QString& type) {
  Take(&hover_icon_, id, type, nullptr);
  update();
  return hover_icon_ != nullptr;
}

bool CQoButton::SetGifImages(unsigned still, unsigned gif, const QString& type) {
  // The kGif type keeps its animation in pressed_image_; it is stopped before that slot is
  // replaced.
  if (pressed_image_) pressed_image_->StopGifAnimation();
  Take(&normal_, still, type, nullptr);
  // The animated image is always requested with the "GIF" type, whatever |type| says.
  Take(&pressed_image_, gif, "GIF", nullptr);
  update();
  return (still == 0 || normal_) && (gif == 0 || pressed_image_);
}

bool CQoButton::SetPathImages(unsigned separator, unsigned second, const QString& type) {
  Take(&separator_, separator, type, nullptr);
  Take(&second_path_, second, type, nullptr);
  update();
  // A zero id counts as success for its slot.
  return (separator == 0 || separator_) && (second == 0 || second_path_);
}

void CQoButton::SetIconSize(int cx, int cy) {
  icon_cx_ = cx;
  icon_cy_ = cy;
  update();
}

void CQoButton::SetPathBorderColor(const QColor& c) {
  border_color_ = c;
  update();
}

void CQoButton::EnableButton(bool enable) {
  // Disabling also goes through changeEvent, which cancels a press in progress.
  update();
  setEnabled(enable);
}

void CQoButton::SetSize(int cx, int cy) {
  resize(cx, cy);
  // Raised so the resized button is drawn above overlapping siblings.
  raise();
}

// ---- state ---------------------------------------------------------------

void CQoButton::CancelPress() {
  // Giving up a grab keeps a later release from reaching this button.
  if (mouseGrabber() == this) releaseMouse();
  const bool was = pressed_ || isDown();
  pressed_ = false;
  // Leaving the native button down would click it on a later release.
  setDown(false);
  // Repainted only if something was shown pressed.
  if (was) update();
}

void CQoButton::enterEvent(QEnterEvent* event) {
  // The GIF type keeps no hover look; enter and leave only reach the base class.
  if (type_ != kGif) {
    hovered_ = true;
    focus_look_ = false;
    update();
  }
  QPushButton::enterEvent(event);
}

void CQoButton::leaveEvent(QEvent* event) {
  if (type_ != kGif) {
    hovered_ = false;
    // After leaving, focus_look_ is set, so PaintPush draws focus_ rather than normal_ until focus
    // is lost.
    focus_look_ = true;
    // Also drops the path bar's item highlight.
    hovered_item_ = -1;
    update();
  }
  QPushButton::leaveEvent(event);
}

void CQoButton::mouseMoveEvent(QMouseEvent* event) {
  // Returns before the base handler too.
  if (type_ == kGif) return;  // the GIF type ignores the mouse moving
  if (type_ == kPathBar) {
    const int item = PathItemAt(event->position().toPoint());
    // Repaint only when the highlighted item changes.
    if (item != hovered_item_) {
      hovered_item_ = item;
      update();
    }
  }
  QPushButton::mouseMoveEvent(event);
}

void CQoButton::mousePressEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton) {
    pressed_ = true;
    // The press pops the path up to the clicked item, or marks a click on the overflow mark.
    if (type_ == kPathBar) PathBarPress(event->position().toPoint());
    // Every left press flips toggled_; PaintGif starts the animation when it is set and stops it
    // when it is cleared.
    toggled_ = !toggled_;
    update();
  }
  QPushButton::mousePressEvent(event);
}

void CQoButton::mouseReleaseEvent(QMouseEvent* event) {
  // Only a press this button recorded is cleared.
  if (pressed_ && event->button() == Qt::LeftButton) {
    pressed_ = false;
    update();
  }
  QPushButton::mouseReleaseEvent(event);
}

void CQoButton::mouseDoubleClickEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton) {
    // Qt sends press, release, double-click, release; setting pressed_ again lets the second
    // release clear it, while toggled_ flips only on the first press.
    pressed_ = true;
    update();
  }
  QPushButton::mouseDoubleClickEvent(event);
}

void CQoButton::focusInEvent(QFocusEvent* event) {
  // The base handler runs first, then the focus look is set.
  QPushButton::focusInEvent(event);
  focus_look_ = true;
  update();
}

void CQoButton::focusOutEvent(QFocusEvent* event) {
  QPushButton::focusOutEvent(event);
  focus_look_ = false;
  update();
}

void CQoButton::hideEvent(QHideEvent* event) {
  // A hidden button gets no leave event, so press and hover are cleared here.
  CancelPress();
  hovered_ = false;
  QPushButton::hideEvent(event);
}

void CQoButton::changeEvent(QEvent* event) {
  // Only disabling cancels; enabling leaves the state as it is.
  if (event->type() == QEvent::EnabledChange && !isEnabled()) CancelPress();
  QPushButton::changeEvent(event);
}

// ---- painting --------------------------------------------------------------

void CQoButton::paintEvent(QPaintEvent*) {
  QPainter p(this);
  DrawParentBackground(this, &p);
  // Any other type paints only the background drawn above.
  switch (type_) {
    case kPush:
      PaintPush(&p);
      break;
    case kCheckBox:
    case kRadio:
      PaintCheck(&p);
      break;
    case kTool:
      PaintTool(&p);
      break;
    case kGif:
      PaintGif(&p);
      break;
    case kPathBar:
      PaintPathBar(&p);
      break;
    default:
      break;
  }
}

void CQoButton::PaintPush(QPainter* p) {
  // Priority: disabled, pressed, hovered, focus look, then normal.
  CSkinImage* img = !isEnabled() ? disabled_
                    : pressed_   ? pressed_image_
                    : hovered_   ? hover_
                    : focus_look_ ? focus_
                                 : normal_;
  if (IsDrawable(img)) img->Draw(p, rect());
  QRect content = rect();
  // Pressed content shifts one pixel right and down.
  if (pressed_) content.translate(1, 1);
  const QString caption = text();
  const QColor colour = (pressed_ || hovered_) ? hover_text_color_ : normal_text_color_;
  if (IsDrawable(icon_) && !caption.isEmpty()) {
    p->setFont(font());
    const int iw = icon_->GetWidth(), ih = icon_->GetHeight();
    const int tw = qolist::TextWidth(p, caption);
    // Icon, a 3-pixel gap and the text are centred as one group: a 16 x 16 icon and 40-pixel text
    // give a 59 x 16 group.
    const QRect group = CenterRect(content, iw + 3 + tw, ih);
    icon_->DrawStretched(p, QRect(group.x(), group.y(), iw, ih));
    p->setPen(colour);
    DrawLine(p, Ltrb(group.x() + iw + 3, content.y(), RightOf(content), BottomOf(content)), caption,
             Qt::AlignLeft);
  } else if (IsDrawable(icon_)) {
    icon_->DrawStretched(p, CenterRect(content, icon_->GetWidth(), icon_->GetHeight()));
  } else if (!caption.isEmpty()) {
    // Text alone uses the normal font and a fixed colour when disabled; with an icon it uses the
    // widget's font.
    p->setFont(GetNormalFont());
    p->setPen(isEnabled() ? colour : QoColor(kDisabledPushCaption));
    DrawLine(p, content, caption, Qt::AlignHCenter);
  }
}

void CQoButton::PaintCheck(QPainter* p) {
  // Without an unchecked image the box is 15 x 15; it sits at x 0, centred vertically, and the
  // text starts 5 pixels right of it.
  const int bw = IsDrawable(unchecked_) ? unchecked_->GetWidth() : 15;
  const int bh = IsDrawable(unchecked_) ? unchecked_->GetHeight() : 15;
  const QRect box(0, (height() - bh) / 2, bw, bh);
  const bool checked = isChecked();
  // The hover images win over the plain ones; checked picks between each pair.
  CSkinImage* img = hovered_ && checked ? checked_hover_
                    : hovered_          ? unchecked_hover_
                    : checked           ? checked_
                                        : unchecked_;
  if (IsDrawable(img)) img->DrawStretched(p, box);
  p->setFont(GetNormalFont());
  p->setPen(!isEnabled() ? QoColor(kDisabledCheckCaption)
            : (pressed_ || hovered_) ? hover_text_color_
                                     : normal_text_color_);
  DrawLine(p, Ltrb(RightOf(box) + 5, 0, width(), height()), text(), Qt::AlignLeft);
}

void CQoButton::PaintTool(QPainter* p) {
  CSkinImage* icon = icon_;
  if (isEnabled()) {
    // Pressed and hovered draw their background and switch to hover_icon_ when it is set; the
    // normal background needs no hover icon.
    if (pressed_) {
      if (IsDrawable(pressed_image_)) pressed_image_->Draw(p, rect());
      if (hover_icon_) icon = hover_icon_;
    } else if (hovered_) {
      if (IsDrawable(hover_)) hover_->Draw(p, rect());
      if (hover_icon_) icon = hover_icon_;
    } else if (IsDrawable(normal_)) {
      normal_->Draw(p, rect());
    }
  } else if (IsDrawable(disabled_)) {
    // Disabled draws no background and shows disabled_ in place of the icon.
    icon = disabled_;
  }
  QRect content = rect();
  if (pressed_) content.translate(1, 1);
  const QString caption = text();
  const bool has_icon = IsDrawable(icon);
  // An icon size below 1 means the image's own size.
  const int iw = has_icon ? (icon_cx_ < 1 ? icon->GetWidth() : icon_cx_) : 0;
  const int ih = has_icon ? (icon_cy_ < 1 ? icon->GetHeight() : icon_cy_) : 0;
  if (has_icon && !caption.isEmpty()) {
    p->setFont(GetNormalFont());
    const int tw = qolist::TextWidth(p, caption);
    // Icon and text are centred as one group with a 5-pixel gap; icon_left_ decides which side the
    // icon takes.
    const QRect group = CenterRect(content, iw + 5 + tw, ih);
    QRect text_rect;
    if (icon_left_) {
      icon->DrawStretched(p, QRect(group.x(), group.y(), iw, ih));
      text_rect = Ltrb(group.x() + iw + 5, group.y(), RightOf(group), BottomOf(group));
    } else {
      icon->DrawStretched(p, QRect(RightOf(group) - iw, group.y(), iw, ih));
      text_rect = Ltrb(group.x(), group.y(), RightOf(group) - iw - 5, BottomOf(group));
    }
    p->setPen((pressed_ || hovered_) ? hover_text_color_ : text_color_);
    DrawLine(p, text_rect, caption, Qt::AlignHCenter);
  } else if (has_icon) {
    icon->DrawStretched(p, CenterRect(content, iw, ih));
  } else if (!caption.isEmpty()) {
    // A text link: the caption alone, in the button's text colour.
    p->setFont(font());
    p->setPen((pressed_ || hovered_) ? hover_text_color_ : text_color_);
    // The caption keeps 2 pixels clear on each side.
    DrawLine(p, content.adjusted(2, 0, -2, 0), caption, Qt::AlignHCenter);
  }
}

void CQoButton::PaintGif(QPainter* p) {
  CSkinImage* gif = pressed_image_;
  // While toggled_ is set the GIF plays, started once and then drawn frame by frame; otherwise it
  // is stopped and the still image is drawn.
  if (toggled_ && IsDrawable(gif)) {
    if (!gif->IsAnimating()) gif->StartGifAnimation(this, rect());
    gif->DrawAnimationFrame(p);
    return;
  }
  if (gif) gif->StopGifAnimation();
  if (IsDrawable(normal_)) normal_->DrawStretched(p, rect());
}

// ---- path bar --------------------------------------------------------------

void CQoButton::AddPathItem(const QString& item) {
  // The matching rectangle stays empty until PaintPathBar places the item.
  path_items_.append(item);
  path_rects_.push_back(QRect());
  update();
}

void CQoButton::PopPathItems(int count) {
  // With one item or none nothing is popped; otherwise up to |count| items come off the end.
  if (path_items_.size() <= 1) return;
  for (int i = 0; i < count && !path_items_.isEmpty(); ++i) {
    path_items_.removeLast();
    path_rects_.pop_back();
  }
  // A hover index past the new end is cleared.
  if (hovered_item_ >= path_items_.size()) hovered_item_ = -1;
  update();
}

QString CQoButton::GetPath() const {
  // Item 0 is left out: items "Home", "a", "b" give "/a/b/".
  QString path = "/";
  for (int i = 1; i < path_items_.size(); ++i) path += path_items_[i] + "/";
  return path;
}

QString CQoButton::GetHiddenPath() const {
  QString path;
  // The items between the first and the visible tail: with 5 items and tail_count_ 2 this joins
  // items 1 and 2. After a paint without overflow tail_count_ is 0, so all items but the first are
  // joined.
  const int end = static_cast<int>(path_items_.size()) - tail_count_;
  for (int i = 1; i < end; ++i) path += path_items_[i] + "/";
  return path;
}

void CQoButton::ResetOverflowClick() {
  overflow_clicked_ = false;
  update();
}

int CQoButton::GetOverflowListX() const {
  // 0 unless the overflow mark was clicked; otherwise 6 pixels past the first item.
  if (!overflow_clicked_ || path_rects_.empty()) return 0;
  return RightOf(path_rects_[0]) + 6;
}

QRect CQoButton::GetPathItemRect(int index) const {
  if (index < 0 || index >= static_cast<int>(path_rects_.size())) return QRect();
  return path_rects_[static_cast<size_t>(index)];
}

int CQoButton::PathItemAt(const QPoint& pos) const {
  const int n = static_cast<int>(path_rects_.size());
  for (int i = 0; i < n; ++i) {
    // During overflow only the first item and the visible tail can be hit; the hidden items keep
    // stale rectangles.
    const bool live = tail_count_ <= 0 || i == 0 || i >= n - tail_count_;
    if (live && path_rects_[static_cast<size_t>(i)].contains(pos)) return i;
  }
  return -1;
}

void CQoButton::PathBarPress(const QPoint& pos) {
  const int item = PathItemAt(pos);
  if (item >= 0) {
    // Clicking item 1 of 4 pops 4 - 1 - 1 = 2 items, leaving items 0 and 1.
    PopPathItems(GetPathItemCount() - item - 1);
    return;
  }
  // The overflow mark takes 27 pixels from the x that the last paint stored.
  if (overflowing_ && pos.x() >= overflow_mark_x_ && pos.x() < overflow_mark_x_ + 27) {
    overflow_clicked_ = true;
  }
}

void CQoButton::PaintPathBar(QPainter* p) {
  const QRect R = rect();
  p->save();
  p->setRenderHint(QPainter::Antialiasing, false);
  p->setPen(QPen(border_color_, 1));
  p->setBrush(Qt::white);
  p->drawRoundedRect(R.adjusted(0, 0, -1, -1), 1.5, 1.5);
  p->restore();
  // Items start 8 pixels in, or after the icon's width plus 8 when an icon is drawn.
  int lead = 8;
  if (IsDrawable(icon_)) {
    icon_->DrawAt(p, R.x() + 8, R.y() + (R.height() - icon_->GetHeight()) / 2);
    lead = icon_->GetWidth() + 8;
  }
  // The item area K stops 8 pixels short of the right edge.
  const QRect K = Ltrb(R.x() + lead, R.y(), RightOf(R) - 8, BottomOf(R));
  const int n = static_cast<int>(path_items_.size());
  if (n == 0) return;
  const int sep_w = IsDrawable(separator_) ? separator_->GetWidth() : 0;
  const int sep_h = IsDrawable(separator_) ? separator_->GetHeight() : 0;
  const int sep_y = K.y() + (K.height() - sep_h) / 2;
  p->setFont(GetNormalFont());
  const QColor normal_colour = normal_text_color_;
  auto text_w = [&](int i) { return qolist::TextWidth(p, path_items_[i]); };
  auto draw_item = [&](int i, int right_limit) {
    const QRect& r = path_rects_[static_cast<size_t>(i)];
    p->setPen(i == hovered_item_ ? QoColor(kHoveredPathItem) : normal_colour);
    DrawLine(p, Ltrb(r.x() + 8, K.y(), std::min(RightOf(r), right_limit), BottomOf(K)), path_items_[i],
             Qt::AlignLeft);
  };
  auto draw_separator = [&](int i) {
    if (IsDrawable(separator_)) separator_->DrawAt(p, RightOf(path_rects_[static_cast<size_t>(i)]) - sep_w, sep_y);
  };

  // Place the last item after its predecessor.
  {
    // Only the last item is placed every paint, 8 pixels after its predecessor's right edge (or at
    // K.x() + 8 when it is alone).
    const int start = n == 1 ? K.x() + 8 : RightOf(path_rects_[static_cast<size_t>(n - 2)]) + 8;
    // Its width is text + separator + 14, the same as at the fitting branch below: 40-pixel text
    // and a 10-pixel separator give 64.
    path_rects_[static_cast<size_t>(n - 1)] = Ltrb(start - 8, K.y(), start + text_w(n - 1) + sep_w + 6, BottomOf(K));
  }
  int sum = 0;
  for (const QRect& r : path_rects_) sum += r.width();
  // Everything fits when the summed widths stay below K's width.
  if (sum < K.width()) {
    for (int i = 0; i < n; ++i) {
      QRect& r = path_rects_[static_cast<size_t>(i)];
      // Rectangles never placed, and those of the tail moved during an earlier overflow, are
      // placed after their predecessors; the others keep their positions.
      if (r.width() <= 0 || i >= n - tail_count_) {
        const int left = i == 0 ? K.x() : RightOf(path_rects_[static_cast<size_t>(i - 1)]);
        r = QRect(left, K.y(), text_w(i) + sep_w + 14, K.height());
      }
      draw_item(i, RightOf(r));
      // The separator sits right-aligned inside its item's rectangle, after every item but the
      // last.
      if (i + 1 < n) draw_separator(i);
    }
    // Without overflow every item can be hit again and the mark no longer exists.
    tail_count_ = 0;
    overflowing_ = false;
    return;
  }
  // Overflow: the first item, "...", and as many trailing items as fit.
  int total = path_rects_[0].width() + 31;
  int tail = 0;
  // Walks back from the last item, stopping at the first that does not fit, so the tail is
  // contiguous and never includes item 0. With K 300 wide, a first item of 60 and last widths 80,
  // 90, 100, total goes 91, 171, 261, then stops: tail 2.
  for (int i = n - 1; i >= 1; --i) {
    const int w = path_rects_[static_cast<size_t>(i)].width();
    if (total + w > K.width()) break;
    total += w;
    ++tail;
  }
  tail_count_ = tail;
  overflowing_ = true;
  // A first item wider than K is cut at K's right edge and gets no separator; the mark then starts
  // at that edge.
  const bool clipped = RightOf(path_rects_[0]) > RightOf(K);
  draw_item(0, RightOf(K));
  if (!clipped) draw_separator(0);
  const int edge = clipped ? RightOf(K) : RightOf(path_rects_[0]);
  // Stored for PathBarPress to hit-test the mark.
  overflow_mark_x_ = edge;
  p->setPen(normal_colour);
  p->drawText(Ltrb(edge + 8, K.y(), edge + 23, BottomOf(K)), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
              QStringLiteral("..."));
  // The tail items keep their widths and are moved in a row, starting after the mark.
  int x = edge + 23;
  for (int i = n - tail; i < n; ++i) {
    QRect& r = path_rects_[static_cast<size_t>(i)];
    r.moveLeft(x);
    x += r.width();
    draw_item(i, RightOf(r));
    if (i + 1 < n) draw_separator(i);
  }
}
