// The one button class of the interface: a QPushButton painted completely
// from skin images, keeping the native behaviour (click, Space and Enter
// activation, check state, the clicked() signal). A type code picks the
// painter:
//
//   0 kPush     state image (disabled, pressed, hover, focus look, normal),
//               optional icon, caption; content moves by (1, 1) while pressed
//   1 kCheckBox box image by check and hover state, caption right of the box
//   2 kRadio    the same painter (the owner adds setAutoExclusive for radio groups)
//   3 kTool     state image behind an icon-and-text group, hover icon, icon size
//   6 kGif      a still image; after a click the GIF animation, after the next
//               click the still image again
//   7 kPathBar  a breadcrumb of path items with an overflow mark
//
// Codes 4, 5 and 8 are unused; 9 or more paint only the parent background.
//
// Images come from CSkinCache by (id, type) and go back to it when a setter
// replaces them and when the button is destroyed. Setters return false when
// an image they were asked for was not obtained; the button then paints what
// it has (a button without images shows its caption only).
//
// Mouse state: hover while the pointer is over the button (not for the GIF
// type); the focus look is set when the pointer leaves and when the button
// gains the focus, cleared when the pointer enters and when it loses the
// focus. Hiding or disabling the button while the mouse button is held ends
// the press: no image stays pressed and no click follows.
#ifndef QN_UI_KIT_C_QO_BUTTON_H_
#define QN_UI_KIT_C_QO_BUTTON_H_

#include <vector>

#include <QColor>
#include <QMargins>
#include <QPushButton>
#include <QRect>
#include <QString>
#include <QStringList>

#include "ui/kit/QoDialogBase.h"

class CSkinImage;

class CQoButton : public QPushButton, public QoDialogBase {
  Q_OBJECT

 public:
  enum Type { kPush = 0, kCheckBox = 1, kRadio = 2, kTool = 3, kGif = 6, kPathBar = 7 };

  explicit CQoButton(QWidget* parent = nullptr);
  CQoButton(const QString& text, QWidget* parent);
  ~CQoButton() override;

  // Selects the painter; check box and radio types make the button checkable,
  // push and tool types show the hand cursor.
  void SetButtonType(int type);
  int GetButtonType() const { return type_; }

  // State images. With a non-zero normal id every 0 among hover, pressed and
  // focus takes the normal image; with a normal id of 0 only the non-zero ids
  // are taken. Margins (may be null) go into each image obtained (they are the
  // shared image's, so all its users see them). True when hover, pressed and
  // focus slots (and for a non-zero normal id the normal slot) all hold an image.
  bool SetImages(unsigned normal, unsigned hover, unsigned pressed, unsigned focus,
                 const QString& type, const QMargins* margins);
  // Shown while a push button is disabled; the icon of a disabled tool button.
  bool SetDisabledImage(unsigned id, const QString& type, const QMargins* margins);
  bool SetCheckImages(unsigned unchecked, unsigned unchecked_hover, unsigned checked,
                      unsigned checked_hover, const QString& type);
  bool SetIcon(unsigned id, const QString& type, bool icon_left);
  bool SetHoverIcon(unsigned id, const QString& type);
  // The still image (of |type|) and the animation (type "GIF").
  bool SetGifImages(unsigned still, unsigned gif, const QString& type);
  bool SetPathImages(unsigned separator, unsigned second, const QString& type);
  // Tool button: the size the icon is drawn at; below 1 takes the image's own.
  void SetIconSize(int cx, int cy);
  void SetPathBorderColor(const QColor& c);
  void EnableButton(bool enable);
  // Resizes the button and raises it above its siblings.
  void SetSize(int cx, int cy);

  // Path bar.
  void AddPathItem(const QString& item);
  // With more than one item, removes up to |count| items from the end.
  void PopPathItems(int count);
  int GetPathItemCount() const { return static_cast<int>(path_items_.size()); }
  // "/" followed by every item after the root, each followed by "/"; only the
  // root gives "/".
  QString GetPath() const;
  // The items from the second up to the one before the shown tail, each
  // followed by "/" (the items hidden behind the "..." mark).
  QString GetHiddenPath() const;
  bool IsOverflowClicked() const { return overflow_clicked_; }
  void ResetOverflowClick();
  // Where the owner opens its list of hidden items: the first item's right
  // edge + 6 after a click on "...", else 0.
  int GetOverflowListX() const;
  int GetHoveredPathItem() const { return hovered_item_; }
  QRect GetPathItemRect(int index) const;

  // State, for owners and tests.
  bool IsPressedLook() const { return pressed_; }
  bool IsHovered() const { return hovered_; }
  bool HasFocusLook() const { return focus_look_; }
  bool IsToggled() const { return toggled_; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void focusInEvent(QFocusEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;
  void hideEvent(QHideEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  CSkinImage* Take(CSkinImage** slot, unsigned id, const QString& type, const QMargins* margins);
  void Release(CSkinImage** slot);
  void ReleaseAll();
  void CancelPress();

  void PaintPush(QPainter* p);
  void PaintCheck(QPainter* p);
  void PaintTool(QPainter* p);
  void PaintGif(QPainter* p);
  void PaintPathBar(QPainter* p);
  // Index of the live path item under |pos|, -1 for none.
  int PathItemAt(const QPoint& pos) const;
  void PathBarPress(const QPoint& pos);

  int type_ = kPush;
  CSkinImage* normal_ = nullptr;
  CSkinImage* hover_ = nullptr;
  CSkinImage* pressed_image_ = nullptr;
  CSkinImage* focus_ = nullptr;
  CSkinImage* disabled_ = nullptr;
  CSkinImage* unchecked_ = nullptr;
  CSkinImage* unchecked_hover_ = nullptr;
  CSkinImage* checked_ = nullptr;
  CSkinImage* checked_hover_ = nullptr;
  CSkinImage* icon_ = nullptr;
  CSkinImage* hover_icon_ = nullptr;
  CSkinImage* separator_ = nullptr;
  CSkinImage* second_path_ = nullptr;
  bool icon_left_ = true;
  int icon_cx_ = 0;
  int icon_cy_ = 0;
  bool pressed_ = false;
  bool hovered_ = false;
  bool focus_look_ = false;
  bool toggled_ = false;

  QStringList path_items_;
  std::vector<QRect> path_rects_;
  int tail_count_ = 0;
  int hovered_item_ = -1;
  bool overflow_clicked_ = false;
  bool overflowing_ = false;  // the last paint showed the "..." mark
  int overflow_mark_x_ = 0;   // its left edge
  QColor border_color_;
};

#endif  // QN_UI_KIT_C_QO_BUTTON_H_
