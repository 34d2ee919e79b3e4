// The text field of the interface: a real QLineEdit (or, for multi-line
// fields, a QPlainTextEdit) inside a border drawn from skin images, with an
// optional image button at the right end and an optional hint.
//
// Geometry: the border image is drawn nine-grid over the whole widget (the
// hover border while the mouse is over the field); the editor sits 2 px inside
// it; with a button image the editor leaves the image's width free at the
// right, where the image is drawn vertically centred, its right edge 2 px
// inside the border. A left click released on the button area emits
// buttonClicked() once; it never reaches the editor (caret and selection stay).
// Hiding or disabling the field while the button is held ends the press.
//
// Hint: while it shows, the editor's text IS the hint, drawn in the
// secondary colour (GetTextColor(), 0x808080 unless set) and unmasked; owners
// ask IsPlaceholderShown() first and treat such a field as empty. It shows
// when the owner asks (ShowPlaceholder(true)) or when the field loses the
// focus while empty (a multi-line field holding only line breaks counts as
// empty); it goes away when the field gains the focus or the owner hides it,
// and the password character comes back.
#ifndef QN_UI_KIT_C_QO_EDIT_H_
#define QN_UI_KIT_C_QO_EDIT_H_

#include <memory>

#include <QChar>
#include <QMargins>
#include <QString>
#include <QWidget>

#include "ui/kit/QoDialogBase.h"

class CSkinImage;
class QLineEdit;
class QPlainTextEdit;
class QProxyStyle;

class CQoEdit : public QWidget, public QoDialogBase {
  Q_OBJECT

 public:
  explicit CQoEdit(QWidget* parent = nullptr, bool multi_line = false);
  ~CQoEdit() override;

  bool SetBorderImage(unsigned id, const QString& type, const QMargins* margins);
  bool SetHoverBorderImage(unsigned id, const QString& type, const QMargins* margins);
  // The button image ("PNG"); when obtained the button area becomes its
  // width. A failed call keeps the previous width.
  bool SetButtonImage(unsigned id, bool hand_cursor);
  // Stores the hint; while the hint shows on an unfocused field the new hint
  // replaces it at once.
  void SetPlaceholder(const QString& text);
  // Nothing when the hint already is in that state. true: the password
  // character is saved and cleared and the text becomes the hint; false: the
  // saved password character comes back and the text empties.
  void ShowPlaceholder(bool show);
  bool IsPlaceholderShown() const { return hint_showing_; }
  // Masks the input with |ch| (QChar() for none) and keeps it as the saved one.
  void SetPasswordChar(QChar ch);
  QChar GetPasswordChar() const { return password_char_; }

  // The editor's text (the hint while it shows).
  QString GetText() const;
  void SetText(const QString& text);

  QLineEdit* GetLineEdit() const { return line_; }
  QPlainTextEdit* GetTextEdit() const { return multi_; }
  QWidget* GetEditor() const;
  // The button area in widget coordinates (full height); empty without a button.
  QRect GetButtonRect() const;
  bool IsHovered() const { return hovered_; }

 signals:
  void buttonClicked();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void hideEvent(QHideEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  void ApplyPasswordChar(QChar ch);
  void ApplyTextColour();
  void LayoutEditor();
  void OnFocusIn();
  void OnFocusOut();

  QLineEdit* line_ = nullptr;
  QPlainTextEdit* multi_ = nullptr;
  std::unique_ptr<QProxyStyle> password_style_;
  CSkinImage* border_ = nullptr;
  CSkinImage* hover_border_ = nullptr;
  CSkinImage* button_ = nullptr;
  int button_width_ = 0;
  bool hand_cursor_ = false;
  QString placeholder_;
  bool hint_showing_ = false;
  QChar saved_password_char_;
  QChar password_char_;  // the mask in force now
  bool hovered_ = false;
  bool focused_ = false;
  bool button_pressed_ = false;
};

#endif  // QN_UI_KIT_C_QO_EDIT_H_
