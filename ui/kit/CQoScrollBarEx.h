// A windowless skinned scroll bar that a custom-drawn host widget keeps as a
// member. The bar sends the host CQoScrollEvent requests as a native scroll
// bar would; the host scrolls and reads GetPos().
//
// Host protocol (every host does this):
//  1. On creation: Init(this, 1, &rect, false, false) with an 8 px wide
//     rectangle at the right edge of the client area, the images
//     (track 532; up arrow 528/527/526/528; down arrow 525/524/523/525;
//     thumb 531/530/529/531 with margins 4, 4, 4, 4; all "PNG") and both
//     arrows shown.
//  2. With mouse tracking on, mouse press, release, move, leave and timer
//     events go to
//     HandleMouseDown/Up/Move, HandleMouseLeave and HandleTimer(timerId).
//  3. Scrolling by a pixel delta, only while the bar is visible and enabled:
//     SetPos(GetPos() + delta); the content offset becomes -GetPos().
//  4. CQoScrollEvent: kLineUp -24, kLineDown +24, kPageUp/kPageDown minus or
//     plus the client height, kThumbTrack 0 (adopt the bar's position); then
//     repaint.
//  5. Wheel: a fixed step (lists 100 px, text view 40 px) towards the end for
//     a negative delta, towards the start for a positive one.
//  6. Before painting the content: when it is taller than the client area,
//     SetRange(content - client), scroll by 0, SetVisible(true); otherwise
//     offset 0, SetPos(0), SetVisible(false).
//  7. While visible, the content area is narrowed by the bar's width; the bar
//     is painted last (Draw).
//  8. On destruction: Reset().
//
// Layout (vertical; a horizontal bar swaps the axes), W the bar's thickness,
// H its length: the track is H minus W per shown arrow; when longer than W,
// the thumb is T * H / (H + range) long (at least W), placed in proportion to
// the position; range 0 fills the track; a bar too short for a thumb shows
// only the two arrows (each at most W, half the bar) and no thumb.
//
// A press starts a 50 ms timer on the host: arrows repeat from the 6th tick,
// presses on the track page towards the pointer from the 6th tick until the
// thumb reaches it, and a dragged thumb follows the pointer on every tick
// (kThumbTrack). A release sends nothing. Hiding the bar ends a press.
#ifndef QN_UI_KIT_C_QO_SCROLL_BAR_EX_H_
#define QN_UI_KIT_C_QO_SCROLL_BAR_EX_H_

#include <QMargins>
#include <QPoint>
#include <QPointer>
#include <QRect>
#include <QString>
#include <QWidget>

#include "ui/kit/QoDialogBase.h"

class CSkinImage;
class QPainter;

class CQoScrollBarEx : public QoDialogBase {
 public:
  CQoScrollBarEx();
  ~CQoScrollBarEx() override;
  CQoScrollBarEx(const CQoScrollBarEx&) = delete;
  CQoScrollBarEx& operator=(const CQoScrollBarEx&) = delete;

  // Stores host, notify id, rectangle (when not null), direction and
  // visibility; enables the bar. Lays nothing out until the next arrow,
  // range or position change.
  bool Init(QWidget* host, int notify_id, const QRect* bar, bool horizontal, bool visible);

  // Four images per part: normal, hover, pressed, disabled. True only when
  // all four were obtained. Thumb images get |margins| (may be null).
  bool SetTrackImages(unsigned normal, unsigned hover, unsigned pressed, unsigned disabled,
                      const QString& type);
  bool SetUpArrowImages(unsigned normal, unsigned hover, unsigned pressed, unsigned disabled,
                        const QString& type);
  bool SetDownArrowImages(unsigned normal, unsigned hover, unsigned pressed, unsigned disabled,
                          const QString& type);
  bool SetThumbImages(unsigned normal, unsigned hover, unsigned pressed, unsigned disabled,
                      const QString& type, const QMargins* margins);
  // What every host dresses its bar with (PNG): track 532; up arrow
  // 528/527/526/528; down arrow 525/524/523/525; thumb 531/530/529/531 with
  // margins 4, 4, 4, 4; both arrows shown. True when every image loaded.
  bool SetStandardImages();

  void ShowUpArrow(bool show);
  void ShowDownArrow(bool show);
  // Negative values become 0; a position above the new range comes down to it.
  void SetRange(int range);
  int GetRange() const { return range_; }
  // Clamped to 0..range.
  void SetPos(int pos);
  int GetPos() const { return pos_; }
  void SetVisible(bool visible);
  bool IsVisible() const { return visible_; }
  bool IsEnabled() const { return enabled_; }
  QRect GetRect() const { return bar_; }

  // Paints the bar when it has a host and is visible.
  void Draw(QPainter* painter);

  // The host's mouse and timer events, in host coordinates.
  void HandleMouseDown(const QPoint& pt);
  void HandleMouseUp(const QPoint& pt);
  void HandleMouseMove(const QPoint& pt);
  void HandleMouseLeave();
  void HandleTimer(int timer_id);

  // Releases every image and returns every field to its state after construction.
  void Reset();

  // Layout, for hosts and tests.
  QRect GetFirstArrowRect() const { return first_.rect; }
  QRect GetSecondArrowRect() const { return second_.rect; }
  QRect GetThumbRect() const { return thumb_.rect; }
  // The id of the running press timer on the host, 0 when none runs.
  int GetTimerId() const { return running_timer_; }

 private:
  struct Part {
    bool shown = true;
    QRect rect;
    bool hover = false;
    bool pressed = false;
    bool dragging = false;
    CSkinImage* images[4] = {nullptr, nullptr, nullptr, nullptr};  // normal, hover, pressed, disabled
  };

  bool SetImages(Part* part, const unsigned ids[4], const QString& type, const QMargins* margins);
  void ReleaseImages(Part* part);
  CSkinImage* ImageFor(const Part& state_of, const Part& images_of) const;
  void RecalcLayout();
  void Repaint();
  void Send(int code);
  void EndPress();
  // Coordinate along the bar's length, and the bar's length and thickness.
  int Along(const QPoint& pt) const { return horizontal_ ? pt.x() : pt.y(); }
  int Length() const { return horizontal_ ? bar_.width() : bar_.height(); }
  int Thickness() const { return horizontal_ ? bar_.height() : bar_.width(); }
  int ThumbStart() const { return horizontal_ ? thumb_.rect.x() : thumb_.rect.y(); }
  int ThumbEnd() const { return ThumbStart() + (horizontal_ ? thumb_.rect.width() : thumb_.rect.height()); }

  QPointer<QWidget> host_;
  int notify_id_ = 0;
  QRect bar_;
  bool horizontal_ = true;
  bool visible_ = true;
  bool enabled_ = true;
  int range_ = 0;
  int pos_ = 0;
  int line_step_ = 8;
  QPoint drag_start_point_;
  int drag_start_pos_ = 0;
  int drag_offset_ = 0;
  int tick_count_ = 0;
  int running_timer_ = 0;
  bool tracking_ = false;
  QPoint last_pointer_;
  Part track_;
  Part first_;
  Part second_;
  Part thumb_;
};

#endif  // QN_UI_KIT_C_QO_SCROLL_BAR_EX_H_
