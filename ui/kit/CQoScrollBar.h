// A skinned picture laid over the native scroll bar of a standard scroll
// area (list views and the like). It only paints: the native bar underneath
// keeps all scrolling and receives every mouse event (the overlay is
// transparent for the mouse). The host calls UpdateFromHost whenever it has
// painted or scrolled, so the picture follows the native bar and its thumb.
//
// Pictures (BITMAP resources): vertical arrows 259 / 258, track 264, thumb
// start cap 263, middle 261, end cap 260, grip 262; horizontal arrows 251 /
// 252, track 257, thumb caps 254 / 256, middle 253, grip 255. A bar 45 px
// long or shorter shows arrows and track but no thumb.
#ifndef QN_UI_KIT_C_QO_SCROLL_BAR_H_
#define QN_UI_KIT_C_QO_SCROLL_BAR_H_

#include <QPointer>
#include <QWidget>

class CSkinImage;
class QAbstractScrollArea;
class QScrollBar;

class CQoScrollBar : public QWidget {
  Q_OBJECT

 public:
  enum Kind { kHorizontal = 0, kVertical = 1 };

  CQoScrollBar();
  ~CQoScrollBar() override;

  // Lays the overlay over |host|'s bar of |kind|, as a child of the host's
  // parent. False when host is null or has no parent, or kind is neither 0
  // nor 1. |reserved| is unused (callers pass 0). The overlay has no size
  // until the first UpdateFromHost.
  bool Attach(QAbstractScrollArea* host, int kind, int reserved);
  // Moves the overlay onto the native bar and repaints it; hides it while
  // the native bar is hidden.
  void UpdateFromHost();

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QScrollBar* NativeBar() const;
  void Piece(QPainter* p, int role, const QRect& r);

  QPointer<QAbstractScrollArea> host_;
  int kind_ = kVertical;
  // first arrow, second arrow, track, start cap, middle, end cap, grip
  CSkinImage* images_[7] = {};
};

#endif  // QN_UI_KIT_C_QO_SCROLL_BAR_H_
