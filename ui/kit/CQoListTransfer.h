// The rows of the transfer list window, four columns:
//  0 the row's icon from x 37 and the file name (its full text is the tool
//    tip while the pointer is over it);
//  1 progress, for rows whose state is not 0: a direction image (the first
//    for state 2, the second for other states), a bar (track image, filled
//    from the left in proportion to the fraction) and the percentage; rows in
//    state 0 show the cell's text centred instead;
//  2 a text aligned right; 3 nothing.
// Every row has a record {fraction, icon, state}, kept in step by InsertItem.
#ifndef QN_UI_KIT_C_QO_LIST_TRANSFER_H_
#define QN_UI_KIT_C_QO_LIST_TRANSFER_H_

#include <vector>

#include "ui/kit/CQoListCtrl.h"

class CQoListTransfer : public CQoListCtrl {
  Q_OBJECT

 public:
  enum Direction { kDirectionFirst = 2 };  // the state drawn with the first image

  explicit CQoListTransfer(QWidget* parent = nullptr);
  ~CQoListTransfer() override;

  // Appends a row (rows are appended in order) with the record
  // {0.0, no icon, state 0}.
  int InsertItem(int row, const QString& text);
  // Column 0's icon; true when it loaded, false for a row out of range.
  bool SetRowIcon(int row, unsigned id, const QString& type);
  // True when both loaded.
  bool SetDirectionImages(unsigned first_id, unsigned second_id, const QString& type);
  bool SetProgressImages(unsigned track_id, unsigned fill_id, const QString& type);
  // Stores the fraction (0.0 to 1.0) and repaints only the progress cell.
  void SetRowProgress(int row, double fraction);
  double GetRowProgress(int row) const;
  void SetRowState(int row, int state);
  // The state, 0 for a row out of range.
  int GetRowState(int row) const;
  // Releases the row icons, clears the records and removes the rows.
  void DeleteAllRows();

  // Where column 1 of |row| draws its bar (empty without both progress images).
  QRect GetProgressBarRect(int row) const;

 protected:
  void DrawSubItem(QPainter* painter, int row, int column, const QRect& cell) override;
  void mouseMoveEvent(QMouseEvent* event) override;

 private:
  struct Row {
    double progress = 0.0;
    CSkinImage* icon = nullptr;
    int state = 0;
  };
  QRect BarRect(const QRect& cell) const;
  void DrawProgress(QPainter* p, int row, const QRect& cell);
  bool Valid(int row) const { return row >= 0 && row < static_cast<int>(rows_.size()); }

  std::vector<Row> rows_;
  CSkinImage* direction_[2] = {nullptr, nullptr};
  CSkinImage* track_ = nullptr;
  CSkinImage* fill_ = nullptr;
};

#endif  // QN_UI_KIT_C_QO_LIST_TRANSFER_H_
