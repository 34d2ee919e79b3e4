// The device picker of the share dialog: one row per device with a check
// box, the device icon and name, and two access choices. A press on a row
// that can be chosen toggles it (see Press) and posts CQoListEvent
// kRowPressed to the parent.
//
// Each of a row's three states (check, first choice, second choice) is 0 off,
// 1 off and hovered, 2 on, 3 on and hovered, or 4 absent (nothing drawn, no
// reaction). Columns in client x: check 0..335, first choice 335..440,
// second choice 440..545. The content check runs after every InsertRow.
#ifndef QN_UI_KIT_C_QO_LIST_SHARE_DEVICE_H_
#define QN_UI_KIT_C_QO_LIST_SHARE_DEVICE_H_

#include <vector>

#include <QString>

#include "ui/kit/CQoScrollHost.h"

class CSkinImage;

class CQoListShareDevice : public CQoScrollHost {
  Q_OBJECT

 public:
  enum State { kOff = 0, kOffHover = 1, kOn = 2, kOnHover = 3, kAbsent = 4 };
  static constexpr int kFirstChoiceX = 335;
  static constexpr int kSecondChoiceX = 440;
  static constexpr int kChoicesEnd = 545;

  struct ShareRow {
    int check = kOff;
    int first = kOff;
    int second = kOff;
    int device_id = -1;
    QString name;
    QString first_text;
    QString second_text;
    CSkinImage* icon = nullptr;
  };

  explicit CQoListShareDevice(QWidget* parent = nullptr);
  ~CQoListShareDevice() override;

  // Off, off-hover, on and on-hover images; false at once when an id is 0,
  // otherwise true when all four loaded.
  bool SetCheckImages(unsigned off, unsigned off_hover, unsigned on, unsigned on_hover,
                      const QString& type);
  bool SetChoiceImages(unsigned off, unsigned off_hover, unsigned on, unsigned on_hover,
                       const QString& type);
  void SetRowHeight(int height) { row_height_ = height; }

  // Appends a row (-1 when |row_id| is larger than the row count) and runs
  // the content check.
  int InsertRow(int row_id);
  // Replaces the row's icon and sets its three states to |state| (0 for a
  // device that can be chosen, 4 for one that only informs). False for id 0
  // or a missing row; true when the icon loaded.
  bool SetRowIcon(int row, unsigned id, int state, const QString& type);
  // Column 0 name, 1 first-choice text, 2 second-choice text.
  void SetRowText(int row, int column, const QString& text);
  QString GetRowText(int row, int column) const;
  void SetRowDeviceId(int row, int id);
  int GetRowDeviceId(int row) const;
  int GetRowCount() const { return static_cast<int>(rows_.size()); }
  // 1 when the first choice is on, else 2 when the second is, else 0; -1
  // for a missing row.
  int GetRowState(int row) const;
  // Checks the row with |choice| (1 or 2) on; the other choice keeps its state.
  void SetRowChoice(int row, int choice);
  // Releases the row icons and deletes the rows (the bar keeps its range
  // until the next InsertRow).
  void DeleteAllRows();

  const ShareRow* GetRow(int row) const;
  QRect GetRowRect(int row) const;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;

 private:
  bool Valid(int row) const { return row >= 0 && row < GetRowCount(); }
  QRect CheckSpot(const QRect& row) const;
  void DrawRow(QPainter* p, const ShareRow& row, const QRect& r);
  static bool SetFour(CSkinImage** images, const unsigned ids[4], const QString& type);

  CSkinImage* check_images_[4] = {};
  CSkinImage* choice_images_[4] = {};
  int row_height_ = 0;
  std::vector<ShareRow> rows_;
};

#endif  // QN_UI_KIT_C_QO_LIST_SHARE_DEVICE_H_
