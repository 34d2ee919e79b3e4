// The mix-in of every skinned control and dialog: the three shared fonts, the
// text colours, the link to the hosting dialog's back buffer (so a control
// can paint the dialog's background behind itself) and small geometry and
// text helpers.
//
// Holds no resources of its own: the fonts belong to CSkinCache and the back
// buffer to the dialog, which must outlive the control.
#ifndef QN_UI_KIT_QO_DIALOG_BASE_H_
#define QN_UI_KIT_QO_DIALOG_BASE_H_

#include <QColor>
#include <QFont>
#include <QRect>
#include <QSize>
#include <QString>

class QImage;
class QPainter;
class QWidget;

class QoDialogBase {
 public:
  QoDialogBase();
  virtual ~QoDialogBase();

  // The hosting dialog's back buffer (in |owner|'s coordinates); from now on
  // DrawParentBackground copies the part behind the control from it.
  void SetParentBackground(const QImage* back_buffer, const QWidget* owner);
  // Copies the area of the parent background that lies under |self| to (0, 0)
  // of |painter|; nothing without a parent background or without |self|.
  void DrawParentBackground(const QWidget* self, QPainter* painter) const;
  bool HasParentBackground() const { return parent_background_ != nullptr; }

  void SetTextColor(const QColor& c) { text_color_ = c; }
  void SetNormalTextColor(const QColor& c) { normal_text_color_ = c; }
  void SetHoverTextColor(const QColor& c) { hover_text_color_ = c; }
  QColor GetTextColor() const { return text_color_; }
  QColor GetNormalTextColor() const { return normal_text_color_; }
  QColor GetHoverTextColor() const { return hover_text_color_; }

  const QFont& GetNormalFont() const;
  const QFont& GetLargeFont() const;
  const QFont& GetSmallFont() const;

  // A cx by cy rectangle centred in |area|: left = area.left + (area width -
  // cx + 1) / 2, top likewise (integer division truncating toward zero).
  static QRect CenterRect(const QRect& area, int cx, int cy);
  // Only the horizontal (CenterRectH) or vertical (CenterRectV) part; the
  // other coordinates of |out| are kept.
  static void CenterRectH(const QRect& area, int cx, QRect* out);
  static void CenterRectV(const QRect& area, int cy, QRect* out);

  // Draws |text| at (x, y) at its measured size with the Qt alignment and
  // text |flags|; returns the right edge (x + measured width).
  static int DrawTextAt(QPainter* painter, const QString& text, int x, int y, int flags);
  // Width and height of |text| in the painter's font (several lines when it
  // holds line breaks).
  static QSize MeasureText(QPainter* painter, const QString& text);

 protected:
  const QImage* parent_background_ = nullptr;
  const QWidget* parent_owner_ = nullptr;
  QColor text_color_;
  QColor normal_text_color_;
  QColor hover_text_color_;
};

#endif  // QN_UI_KIT_QO_DIALOG_BASE_H_
