// The application's message box: a skinned modal dialog with a title band, a
// fixed icon, a word-wrapped message, an OK button or YES and NO buttons, and
// optionally a "Not remind" check box whose final state the caller reads
// after DoModal.
//
// DoModal returns kIdOkButton (1086), kIdYes (1001) or kIdNo (1012) for the
// buttons, qolook::kIdCancel (2) for the close button or Esc, and
// qolook::kIdOk (1) for Enter outside the buttons. The box is 340 px wide and
// at least 150 px high; it grows downwards so that the message ends 50 px
// above its bottom edge, but never beyond the height of the screen's
// available area: beyond that the message scrolls (a scroll bar appears at
// its right, the wheel scrolls it).
#ifndef QN_UI_KIT_C_QO_MESSAGE_BOX_H_
#define QN_UI_KIT_C_QO_MESSAGE_BOX_H_

#include <QRect>
#include <QString>

#include "ui/kit/CQoDialog.h"
#include "ui/kit/CQoScrollBarEx.h"
#include "ui/kit/CSkinImage.h"

class CQoButton;

class CQoMessageBox : public CQoDialog {
  Q_OBJECT

 public:
  // Command ids and answers.
  static constexpr int kIdOkButton = 1086;
  static constexpr int kIdYes = 1001;
  static constexpr int kIdNo = 1012;
  static constexpr int kIdNotRemind = 1090;
  // Button styles.
  static constexpr int kStyleOk = 0;
  static constexpr int kStyleYesNo = 1;  // any other value: only the close button

  static constexpr int kWidth = 340;
  static constexpr int kMinHeight = 150;

  // Empty message, title "Info", OK button; set the message before DoModal.
  explicit CQoMessageBox(QWidget* parent = nullptr);
  CQoMessageBox(const QString& message, const QString& title, int button_style,
                QWidget* parent = nullptr);
  CQoMessageBox(const QString& message, bool show_not_remind, const QString& title,
                int button_style, QWidget* parent = nullptr);
  ~CQoMessageBox() override;

  void SetMessage(const QString& message);
  QString GetMessage() const { return message_; }
  QString GetTitle() const { return title_; }
  // The state of the "Not remind" box when the dialog ended.
  bool IsNotRemind() const { return not_remind_; }

  CQoButton* GetOkButton() const { return ok_; }
  CQoButton* GetYesButton() const { return yes_; }
  CQoButton* GetNoButton() const { return no_; }
  CQoButton* GetNotRemindBox() const { return not_remind_box_; }
  const CQoScrollBarEx& GetScrollBar() const { return bar_; }
  // Where the message is laid out (client coordinates, its full height).
  QRect GetMessageRect() const { return message_rect_; }

  bool OnInitDialog() override;
  void DrawClient(QPainter* painter, int cx, int cy) override;

 public slots:
  void accept() override;

 protected:
  bool InDragZone(const QPoint& pos) const override;
  bool event(QEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void leaveEvent(QEvent* event) override;
  void timerEvent(QTimerEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;

 private:
  void Build();
  // Grows the box to fit the message (up to the screen's height) and sets up
  // scrolling when it still does not fit.
  void FitMessage();
  QRect TextArea() const;
  void ScrollBy(int delta);

  QString message_;
  QString title_;
  int button_style_ = kStyleOk;
  bool show_not_remind_ = false;
  bool not_remind_ = false;
  CSkinImage band_;
  CSkinImage title_icon_;
  CSkinImage message_icon_;
  CQoButton* ok_ = nullptr;
  CQoButton* yes_ = nullptr;
  CQoButton* no_ = nullptr;
  CQoButton* not_remind_box_ = nullptr;
  CQoScrollBarEx bar_;
  QRect message_rect_;
};

#endif  // QN_UI_KIT_C_QO_MESSAGE_BOX_H_
