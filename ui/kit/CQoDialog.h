// The base of every skinned dialog: a frameless QDialog that keeps a back
// buffer of its client area, fills it white, lets the derived dialog paint
// into it (DrawClient), and shows it. Controls that want to look transparent
// over the dialog get the buffer with QoDialogBase::SetParentBackground
// (BackBuffer(), this).
//
// Life cycle: construct (parent may be null), set inputs, DoModal (exec).
// OnInitDialog runs once, on the first show, before the first paint; the
// derived dialog creates and places its controls there; they are shown with
// the dialog unless it hid them (hide(), setVisible(false)). DoModal returns the
// code given to done(): qolook::kIdOk (1) for accept() and the Enter key
// outside a push button (Enter on a focused push button clicks it),
// qolook::kIdCancel (2) for reject(), Esc and the close button, or a command
// id a dialog passes to done() itself.
//
// Moving: a left press inside InDragZone (default: the top 34 px) drags the
// window. Sizing: only while resizable, presses within 3 px of an edge (6 x 6
// at the corners) size the window through the window system.
#ifndef QN_UI_KIT_C_QO_DIALOG_H_
#define QN_UI_KIT_C_QO_DIALOG_H_

#include <QDialog>
#include <QImage>
#include <QPoint>

#include "ui/kit/QoDialogBase.h"

class CQoButton;

class CQoDialog : public QDialog, public QoDialogBase {
  Q_OBJECT

 public:
  // Where a point of the window lies, for sizing.
  enum HitCode {
    kHitClient,
    kHitLeft,
    kHitRight,
    kHitTop,
    kHitTopLeft,
    kHitTopRight,
    kHitBottom,
    kHitBottomLeft,
    kHitBottomRight
  };

  explicit CQoDialog(QWidget* parent = nullptr);
  ~CQoDialog() override;

  int DoModal() { return exec(); }

  // The per-dialog painter: draws into the back buffer, already white.
  virtual void DrawClient(QPainter* painter, int cx, int cy);
  // Runs once, on the first show; returns true. Derived dialogs call the base.
  virtual bool OnInitDialog();

  // The back buffer: the last painted picture of the client area (null image
  // before the first paint).
  const QImage* BackBuffer() const { return &back_buffer_; }

  // 1-pixel lines along the four edges of the cx by cy area, or all but the top.
  static void DrawBorder(QPainter* painter, int cx, int cy, const QColor& colour);
  static void DrawSideBorders(QPainter* painter, int cx, int cy, const QColor& colour);

  void SetResizable(bool resizable) { resizable_ = resizable; }
  bool IsResizable() const { return resizable_; }
  // The smallest size the user can size the window to; (0, 0): no limit.
  void SetMinTrackSize(const QSize& size);

  // Sizing zone of a point in window coordinates; always kHitClient when the
  // dialog is not resizable.
  HitCode HitTest(const QPoint& pos) const;

  // Makes a close button (command id 2: it rejects the dialog) of size x size
  // with the four state images (normal, hover, pressed, focused), placed at
  // (width - size, top) and kept at the right edge when the dialog resizes.
  CQoButton* CreateCloseButton(int size, unsigned normal, unsigned hover, unsigned pressed,
                               unsigned focus, int top = 0);
  CQoButton* GetCloseButton() const { return close_button_; }

 public slots:
  void accept() override;
  void reject() override;
  // Ends the dialog with |result|. Asked while the dialog sets itself up on
  // its first show (OnInitDialog), the end comes once the dialog's loop runs:
  // a dialog that decides at once that it has nothing to show still returns
  // from exec() instead of waiting hidden for ever.
  void done(int result) override;

 protected:
  // Whether a left press at |pos| (client coordinates) starts moving the window.
  virtual bool InDragZone(const QPoint& pos) const;

  void paintEvent(QPaintEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  QImage back_buffer_;
  bool resizable_ = false;
  bool initialised_ = false;
  bool initialising_ = false;
  bool dragging_ = false;
  QPoint drag_offset_;
  CQoButton* close_button_ = nullptr;
  int close_top_ = 0;
};

#endif  // QN_UI_KIT_C_QO_DIALOG_H_
