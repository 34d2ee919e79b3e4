// A scrolling text view: shows its text word-wrapped in the normal font over
// the owner's background (SetParentBackground), with the kit's scroll bar
// when the text is taller than the view.
//
// The text keeps 2 px from every edge; while the bar shows, it starts at the
// top edge, keeps 2 px from the left and 2 px plus the bar's width from the
// right, and is wrapped to that narrower width. The scroll range is always
// the height of the text as it is wrapped on screen less the view's height,
// so the last line can be scrolled into view; it is brought up to date when
// the text or the size changes and before every paint. Wheel step 40 px, line
// step 24 px, page step the view's height; a left-button press takes focus.
#ifndef QN_UI_KIT_C_UPDATE_STATIC_H_
#define QN_UI_KIT_C_UPDATE_STATIC_H_

#include <QString>

#include "ui/kit/CQoScrollHost.h"

class CUpdateStatic : public CQoScrollHost {
  Q_OBJECT

 public:
  static constexpr int kWheelStepText = 40;
  static constexpr int kTextMargin = 2;

  explicit CUpdateStatic(QWidget* parent = nullptr);
  ~CUpdateStatic() override;

  void SetWindowText(const QString& text);
  QString GetWindowText() const { return text_; }

  // Where the text is drawn now (the content offset applied).
  QRect GetTextRect() const;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;

 private:
  // Measures the text, sets the bar's range and visibility; returns the
  // rectangle the text is drawn in before the content offset.
  QRect UpdateContent();
  int MeasureHeight(int width) const;

  QString text_;
};

#endif  // QN_UI_KIT_C_UPDATE_STATIC_H_
