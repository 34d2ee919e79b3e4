// The header of the kit's report list: white, captions in grey with a left
// inset (44 px for column 0, 8 px for the others), an optional icon right of
// column 0's caption (a second picture while the header is pressed), a fixed
// height, and leading columns that the user cannot resize.
//
// Columns keep the sizes their owner gives them: the last one does not
// stretch and columns cannot be moved.
#ifndef QN_UI_KIT_C_QO_HEADER_CTRL_H_
#define QN_UI_KIT_C_QO_HEADER_CTRL_H_

#include <QHeaderView>
#include <QString>

#include "ui/kit/QoDialogBase.h"

class CSkinImage;

class CQoHeaderCtrl : public QHeaderView, public QoDialogBase {
  Q_OBJECT

 public:
  static constexpr int kDefaultHeight = 28;
  static constexpr int kFirstInset = 44;
  static constexpr int kInset = 8;

  explicit CQoHeaderCtrl(QWidget* parent = nullptr);
  ~CQoHeaderCtrl() override;

  // Height of the header; the list's rows start right below it.
  void SetHeight(int height);
  int GetHeight() const { return height_; }
  // Columns with an index below |count| refuse resizing by the user.
  void SetLockedColumns(int count);
  int GetLockedColumns() const { return locked_; }
  // The icon right of column 0's caption and its pressed variant. False when
  // either id is 0 (the previous icons stay); otherwise true when both loaded.
  bool SetCaptionIcons(unsigned normal, unsigned pressed, const QString& type);
  // Per-column separator flags: the first call sets every present column's
  // flag, then this one. They draw nothing in this system.
  void SetColumnSeparator(int column, bool on);
  bool GetColumnSeparator(int column) const;

  bool IsPressed() const { return pressed_; }
  int GetPressedColumn() const { return pressed_column_; }
  // Left text inset of |column|.
  static int TextInset(int column) { return column == 0 ? kFirstInset : kInset; }
  // Shows the press of the left button at |pos| (header coordinates) as a
  // press of the header, also while the header is disabled.
  void ShowPress(const QPoint& pos);

  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  void ApplyLocks();

  int height_ = kDefaultHeight;
  int locked_ = 0;
  bool pressed_ = false;
  int pressed_column_ = -1;
  CSkinImage* icon_ = nullptr;
  CSkinImage* pressed_icon_ = nullptr;
  std::vector<int> separators_;
};

#endif  // QN_UI_KIT_C_QO_HEADER_CTRL_H_
