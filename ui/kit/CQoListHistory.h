// The list of the history window: a fixed header row with two column titles
// above rows of two texts (the time of a change and the event). The row
// under the pointer is drawn over a nine-grid hover image; leaving the
// window removes the highlight. The scroll bar runs from the header's bottom
// to the client bottom; the header does not scroll, and rows scrolled up
// disappear under it. Nothing repaints by itself after a refill.
#ifndef QN_UI_KIT_C_QO_LIST_HISTORY_H_
#define QN_UI_KIT_C_QO_LIST_HISTORY_H_

#include <memory>
#include <vector>

#include <QMargins>
#include <QString>

#include "ui/kit/CQoScrollHost.h"

class CSkinImage;

class CQoListHistory : public CQoScrollHost {
  Q_OBJECT

 public:
  static constexpr int kHeaderHeight = 25;
  static constexpr int kTimeX = 20;
  static constexpr int kEventX = 150;

  struct HistoryRow {
    bool hover = false;
    int id = 0;
    QString time;
    QString event;
  };

  explicit CQoListHistory(QWidget* parent = nullptr);
  ~CQoListHistory() override;

  void SetColumnTitles(const QString& first, const QString& second);
  // True when the image loaded; it is drawn nine-grid with |margins|.
  bool SetHoverImage(unsigned id, const QString& type, const QMargins* margins);
  // Height of the data rows; 40 until set.
  void SetRowHeight(int height) { row_height_ = height; }
  int GetRowHeight() const { return row_height_; }
  // Appends a row and returns its index; -1 when |id| is larger than the row count.
  int InsertRow(int id);
  void SetRowText(int row, const QString& time, const QString& event);
  // Deletes every row and returns to the top.
  void DeleteAllRows();

  int GetRowCount() const { return static_cast<int>(rows_.size()); }
  const HistoryRow* GetRow(int row) const;
  // Row |row| in client coordinates (it may lie under the header).
  QRect GetRowRect(int row) const;
  int ContentHeight() const { return GetRowCount() * row_height_ + kHeaderHeight; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void leaveEvent(QEvent* event) override;

 private:
  CSkinImage* hover_image_ = nullptr;
  int row_height_ = 40;
  QString first_title_;
  QString second_title_;
  std::vector<std::unique_ptr<HistoryRow>> rows_;
};

#endif  // QN_UI_KIT_C_QO_LIST_HISTORY_H_
