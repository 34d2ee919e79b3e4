// The base of the kit's owner-drawn list windows that scroll with a
// CQoScrollBarEx: it keeps the bar and the content offset and follows the
// bar's host protocol (see CQoScrollBarEx.h), so each list only lays out and
// paints its content.
//
// The bar is 8 px wide at the right edge, from |bar_top| to the bottom (it
// follows the window's size). Line step 24 px, page step the client height,
// wheel step 100 px. Subclasses that handle mouse or timer events call this
// class's handler too, which hands the event to the bar.
#ifndef QN_UI_KIT_C_QO_SCROLL_HOST_H_
#define QN_UI_KIT_C_QO_SCROLL_HOST_H_

#include <QWidget>

#include "ui/kit/CQoScrollBarEx.h"
#include "ui/kit/QoDialogBase.h"

class CQoScrollHost : public QWidget, public QoDialogBase {
  Q_OBJECT

 public:
  static constexpr int kBarWidth = 8;
  static constexpr int kLineStep = 24;
  static constexpr int kWheelStep = 100;

  explicit CQoScrollHost(QWidget* parent = nullptr, int bar_top = 0);
  ~CQoScrollHost() override;

  const CQoScrollBarEx& GetScrollBar() const { return bar_; }
  // Minus the scroll position: added to every y of the scrolled content.
  int GetContentOffset() const { return offset_; }
  // The content check: with content taller than the client area the bar
  // shows and its range is the difference; otherwise it hides and the
  // content returns to the top.
  void CheckContent(int content_height);
  // Scrolls by |delta| pixels while the bar is visible (clamped by the bar).
  void ScrollBy(int delta);
  // The client width less the bar's width while the bar is visible.
  int ContentWidth() const;

 protected:
  // Forgets the scroll position (after the content was cleared).
  void ResetOffset() { offset_ = 0; }
  void DrawScrollBar(QPainter* painter) { bar_.Draw(painter); }

  bool event(QEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void leaveEvent(QEvent* event) override;
  void timerEvent(QTimerEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;

 private:
  void PlaceBar();

  CQoScrollBarEx bar_;
  int bar_top_ = 0;
  int offset_ = 0;
};

#endif  // QN_UI_KIT_C_QO_SCROLL_HOST_H_
