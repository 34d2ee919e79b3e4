/*
 * A scroll bar with no widget of its own. It occupies the rectangle bar_ inside a host widget, is
 * drawn by the host's paint code through Draw, and is driven by the host passing on mouse presses,
 * moves, releases, leaves and timer ticks. Each of its four parts (track, two arrows, thumb) holds
 * four pictures, for normal, hover, pressed and disabled, plus its own state flags; RecalcLayout
 * places the parts from bar_, range_ and pos_. Presses and held buttons become CQoScrollEvents
 * sent to the host, which moves the bar with SetPos, while thumb dragging sets pos_ itself on a 50
 * ms timer started on the host.
 */
#include "ui/kit/CQoScrollBarEx.h"

#include <QCoreApplication>
#include <QPainter>

#include "ui/kit/CQoScrollEvent.h"
#include "ui/kit/CSkinCache.h"
#include "ui/kit/CSkinImage.h"

namespace {

constexpr int kTimerMs = 50;
constexpr int kRepeatAfterTicks = 5;  // repetition starts on the 6th tick (300 ms)


}  // namespace

CQoScrollBarEx::CQoScrollBarEx() = default;

CQoScrollBarEx::~CQoScrollBarEx() { Reset(); }

bool CQoScrollBarEx::Init(QWidget* host, int notify_id, const QRect* bar, bool horizontal,
                          bool visible) {
  host_ = host;
  notify_id_ = notify_id;
  if (bar) bar_ = *bar;
  horizontal_ = horizontal;
  visible_ = visible;
  enabled_ = true;
  return true;
}

bool CQoScrollBarEx::SetImages(Part* part, const unsigned ids[4], const QString& type,
                               const QMargins* margins) {
  // Every state is tried even after a failure; the result is false if any picture did not load.
  bool all = true;
  for (int i = 0; i < 4; ++i) {
    if (!CSkinCache::GetInstance().ReplaceImage(&part->images[i], ids[i], type, margins)) all = false;
  }
  return all;
}

void CQoScrollBarEx::ReleaseImages(Part* part) {
  for (CSkinImage*& img : part->images) CSkinCache::GetInstance().ReleaseImage(&img);
}

bool CQoScrollBarEx::SetTrackImages(unsigned n, unsigned h, unsigned p, unsigned d, const QString& type) {
  const unsigned ids[4] = {n, h, p, d};
  return SetImages(&track_, ids, type, nullptr);
}

bool CQoScrollBarEx::SetUpArrowImages(unsigned n, unsigned h, unsigned p, unsigned d, const QString& type) {
  const unsigned ids[4] = {n, h, p, d};
  return SetImages(&first_, ids, type, nullptr);
}

bool CQoScrollBarEx::SetDownArrowImages(unsigned n, unsigned h, unsigned p, unsigned d,
                                        const QString& type) {
  const unsigned ids[4] = {n, h, p, d};
  return SetImages(&second_, ids, type, nullptr);
}

bool CQoScrollBarEx::SetStandardImages() {
  // The thumb pictures get 4 px margins, passed to the cache with them; the track uses one picture
  // for all four states.
  const QMargins thumb(4, 4, 4, 4);
  bool all = SetTrackImages(532, 532, 532, 532, "PNG");
  all &= SetUpArrowImages(528, 527, 526, 528, "PNG");
  all &= SetDownArrowImages(525, 524, 523, 525, "PNG");
  all &= SetThumbImages(531, 530, 529, 531, "PNG", &thumb);
  ShowUpArrow(true);
  ShowDownArrow(true);
  return all;
}

bool CQoScrollBarEx::SetThumbImages(unsigned n, unsigned h, unsigned p, unsigned d, const QString& type,
                                    const QMargins* margins) {
  const unsigned ids[4] = {n, h, p, d};
  return SetImages(&thumb_, ids, type, margins);
}

void CQoScrollBarEx::ShowUpArrow(bool show) {
  first_.shown = show;
  RecalcLayout();
}

void CQoScrollBarEx::ShowDownArrow(bool show) {
  second_.shown = show;
  RecalcLayout();
}

void CQoScrollBarEx::SetRange(int range) {
  if (range == range_) return;
  // A negative range becomes 0, and the position is pulled back inside the new range.
  range_ = range < 0 ? 0 : range;
  if (pos_ > range_) pos_ = range_;
  RecalcLayout();
  Repaint();
}

void CQoScrollBarEx::SetPos(int pos) {
  if (pos == pos_) return;
  // Clamped to 0..range_; for example, with range 405, SetPos(500) gives 405 and SetPos(-3) gives
  // 0.
  pos_ = pos < 0 ? 0 : pos > range_ ? range_ : pos;
  RecalcLayout();
  Repaint();
}

void CQoScrollBarEx::SetVisible(bool visible) {
  if (visible == visible_) return;
  // A hidden bar takes no input: a press in progress ends here.
  if (!visible) EndPress();
  visible_ = visible;
  if (host_) host_->update(bar_);
}

void CQoScrollBarEx::RecalcLayout() {
  // Computed along (a) and across (b) the bar, then mapped to x and y.
  const int W = Thickness();
  const int H = Length();
  const int a0 = horizontal_ ? bar_.x() : bar_.y();
  const int a1 = a0 + H;
  auto make = [this, W](int from, int to) {
    return horizontal_ ? QRect(from, bar_.y(), to - from, W) : QRect(bar_.x(), from, W, to - from);
  };
  auto empty_at = [this](int at) {
    return horizontal_ ? QRect(at, bar_.y(), 0, 0) : QRect(bar_.x(), at, 0, 0);
  };
  // The track length left after the shown arrows; a thumb needs more than one thickness of it.
  int T = H;
  if (first_.shown) T -= W;
  if (second_.shown) T -= W;
  if (T > W) {
    // A hidden arrow gets an empty rectangle at the bar's end, which no point is ever inside.
    first_.rect = first_.shown ? make(a0, a0 + W) : empty_at(a0);
    second_.rect = second_.shown ? make(a1 - W, a1) : empty_at(a1);
    const int first_end = first_.shown ? a0 + W : a0;
    const int second_start = second_.shown ? a1 - W : a1;
    if (range_ > 0) {
      // The thumb's length is the track's share H/(H+range), computed in 64 bits so T*H cannot
      // overflow. For example, H 795, W 8 and both arrows give T 779; range 405 gives L =
      // 779*795/1200 = 516, and pos 200 puts the top 263*200/405 = 129 px after the first arrow.
      int L = static_cast<int>(static_cast<long long>(T) * H / (static_cast<long long>(H) + range_));
      if (L < W) L = W;
      int top = static_cast<int>(static_cast<long long>(T - L) * pos_ / range_) + first_end;
      int bottom = top + L;
      // Keeps rounding, or a thumb raised to the minimum length, from running onto the second
      // arrow.
      if (bottom > second_start) {
        bottom = second_start;
        top = bottom - L;
      }
      thumb_.rect = make(top, bottom);
    } else {
      // With nothing to scroll, the thumb fills the whole track.
      thumb_.rect = make(first_end, second_start);
    }
  } else {
    // Too short for a thumb: each shown arrow gets up to half the length, and the thumb is empty,
    // so it is neither drawn nor hit.
    const int D = std::min(H / 2, W);
    first_.rect = first_.shown ? make(a0, a0 + D) : QRect();
    second_.rect = second_.shown ? make(a1 - D, a1) : QRect();
    thumb_.rect = QRect();
  }
}

void CQoScrollBarEx::Repaint() {
  if (host_) host_->update(bar_);
}

void CQoScrollBarEx::Send(int code) {
  if (host_) {
    CQoScrollEvent event(horizontal_, code, notify_id_);
    // sendEvent delivers synchronously, so the host has handled the request before Send returns.
    QCoreApplication::sendEvent(host_, &event);
    return;
  }
  // Without a host window the bar moves itself.
  switch (code) {
    case CQoScrollEvent::kLineUp: SetPos(pos_ - line_step_); break;
    case CQoScrollEvent::kLineDown: SetPos(pos_ + line_step_); break;
    // A page is the bar's whole length.
    case CQoScrollEvent::kPageUp: SetPos(pos_ - Length()); break;
    case CQoScrollEvent::kPageDown: SetPos(pos_ + Length()); break;
    default: break;
  }
}

CSkinImage* CQoScrollBarEx::ImageFor(const Part& state_of, const Part& images_of) const {
  // State index: 3 disabled, 2 pressed, 1 hover, 0 normal. The state comes from one part and the
  // pictures from another, so Draw paints the track by the thumb's state.
  const int index = !enabled_ ? 3 : state_of.pressed ? 2 : state_of.hover ? 1 : 0;
  return images_of.images[index];
}

void CQoScrollBarEx::Draw(QPainter* painter) {
  if (!painter || !host_ || !visible_) return;
  // Painted in this order so the arrows and the thumb lie over the track; the thumb uses Draw
  // rather than DrawStretched.
  CSkinImage* img = ImageFor(thumb_, track_);
  if (IsDrawable(img)) img->DrawStretched(painter, bar_);
  if (first_.shown && IsDrawable(img = ImageFor(first_, first_))) img->DrawStretched(painter, first_.rect);
  if (second_.shown && IsDrawable(img = ImageFor(second_, second_))) img->DrawStretched(painter, second_.rect);
  if (!thumb_.rect.isEmpty() && IsDrawable(img = ImageFor(thumb_, thumb_))) img->Draw(painter, thumb_.rect);
}

void CQoScrollBarEx::HandleMouseDown(const QPoint& pt) {
  if (!visible_ || !enabled_ || !bar_.contains(pt)) return;
  if (host_) {
    // The timer runs on the host, which must pass its ticks to HandleTimer; any previous timer is
    // stopped first, so only one runs at a time.
    host_->setFocus(Qt::MouseFocusReason);
    if (running_timer_) host_->killTimer(running_timer_);
    running_timer_ = host_->startTimer(kTimerMs);
  }
  drag_offset_ = 0;
  tick_count_ = 0;
  last_pointer_ = pt;
  int code = -1;
  if (first_.rect.contains(pt)) {
    first_.pressed = true;
    code = CQoScrollEvent::kLineUp;
  } else if (second_.rect.contains(pt)) {
    second_.pressed = true;
    code = CQoScrollEvent::kLineDown;
  } else if (thumb_.rect.contains(pt)) {
    thumb_.pressed = true;
    thumb_.dragging = true;
    drag_start_point_ = pt;
    drag_start_pos_ = pos_;
  } else if (Along(pt) < ThumbStart()) {
    code = CQoScrollEvent::kPageUp;
  } else if (Along(pt) >= ThumbEnd()) {
    code = CQoScrollEvent::kPageDown;
  }
  if (code >= 0) Send(code);
}

void CQoScrollBarEx::HandleTimer(int timer_id) {
  if (running_timer_ == 0 || timer_id != running_timer_) return;
  ++tick_count_;
  // The offset comes from the latest HandleMouseMove; the position is clamped and set directly,
  // and kThumbTrack tells the host to read it.
  if (thumb_.dragging) {
    const int target = drag_start_pos_ + drag_offset_;
    pos_ = target < 0 ? 0 : target > range_ ? range_ : target;
    RecalcLayout();
    if (host_) Send(CQoScrollEvent::kThumbTrack);
    Repaint();
  } else if (first_.pressed) {
    // With 50 ms ticks the first repeat comes on tick 6, 300 ms after the press, then one per
    // tick.
    if (tick_count_ > kRepeatAfterTicks) Send(CQoScrollEvent::kLineUp);
  } else if (second_.pressed) {
    if (tick_count_ > kRepeatAfterTicks) Send(CQoScrollEvent::kLineDown);
  } else if (tick_count_ > kRepeatAfterTicks) {
    // The host sees every pointer move while the button is held (implicit
    // grab), so the last one is where the pointer is.
    if (Along(last_pointer_) < ThumbStart()) {
      // Paging stops by itself once the thumb reaches the pointer, since neither test holds then.
      Send(CQoScrollEvent::kPageUp);
    } else if (Along(last_pointer_) >= ThumbEnd()) {
      Send(CQoScrollEvent::kPageDown);
    }
  }
}

void CQoScrollBarEx::HandleMouseMove(const QPoint& pt) {
  if (!visible_ || !enabled_) return;
  last_pointer_ = pt;
  if (thumb_.dragging) {
    // The thumb's travel: the bar's length less the thumb and both arrows.
    // When there is none (a thumb as long as its track) the thumb cannot move.
    const int travel = Length() - (horizontal_ ? thumb_.rect.width() : thumb_.rect.height()) - 2 * Thickness();
    const int moved = Along(pt) - Along(drag_start_point_);
    // Pointer travel is scaled to the range; for example, travel 263, range 405 and a 50 px move
    // give an offset of 50*405/263 = 77.
    drag_offset_ = travel > 0 ? static_cast<int>(static_cast<long long>(moved) * range_ / travel) : 0;
  }
  if (bar_.contains(pt)) {
    tracking_ = true;
    // While an arrow is held its hover state is left unchanged, so the pressed picture stays.
    if (first_.pressed || second_.pressed) return;
    const bool on_first = first_.rect.contains(pt);
    const bool on_second = !on_first && second_.rect.contains(pt);
    const bool on_thumb = !on_first && !on_second && thumb_.rect.contains(pt);
    const bool changed = first_.hover != on_first || second_.hover != on_second || thumb_.hover != on_thumb;
    first_.hover = on_first;
    second_.hover = on_second;
    thumb_.hover = on_thumb;
    if (changed) Repaint();
  } else if (tracking_) {
    HandleMouseLeave();
  }
}

void CQoScrollBarEx::HandleMouseLeave() {
  tracking_ = false;
  const bool had = first_.hover || second_.hover || thumb_.hover;
  first_.hover = second_.hover = thumb_.hover = false;
  if (had) Repaint();
}

void CQoScrollBarEx::EndPress() {
  if (running_timer_ && host_) host_->killTimer(running_timer_);
  running_timer_ = 0;
  tick_count_ = 0;
  drag_offset_ = 0;
  bool cleared = false;
  // HandleMouseDown presses only one part at a time, so the first set flag found is the one to
  // clear.
  if (thumb_.pressed || thumb_.dragging) {
    thumb_.pressed = thumb_.dragging = false;
    cleared = true;
  } else if (first_.pressed) {
    first_.pressed = false;
    cleared = true;
  } else if (second_.pressed) {
    second_.pressed = false;
    cleared = true;
  }
  if (cleared) Repaint();
}

void CQoScrollBarEx::HandleMouseUp(const QPoint&) {
  // A hidden bar has nothing to end, since SetVisible(false) already ended any press.
  if (!visible_ || !enabled_) return;
  EndPress();
}

void CQoScrollBarEx::Reset() {
  EndPress();
  // Gives every picture back to the cache and resets each part's state and rectangle.
  for (Part* part : {&track_, &first_, &second_, &thumb_}) {
    ReleaseImages(part);
    *part = Part();
  }
  // Back to the construction defaults; Draw does nothing until Init supplies a host again.
  host_ = nullptr;
  notify_id_ = 0;
  bar_ = QRect();
  horizontal_ = true;
  visible_ = true;
  enabled_ = true;
  range_ = 0;
  pos_ = 0;
  line_step_ = 8;
  tracking_ = false;
}
