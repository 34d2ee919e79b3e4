// The kit's owner-drawn report list: rows of a fixed height painted on white,
// a nine-grid image behind the row under the mouse, an icon per row for the
// first column, the kit's header (CQoHeaderCtrl) and the kit's scroll bar
// picture over the native vertical bar (CQoScrollBar). Selection is not
// painted. Each cell is left to the virtual DrawSubItem, so lists built on
// this one only paint cell contents.
//
// Only the rows in view are painted: a list of many thousands of rows
// scrolls and repaints at the cost of one screen of rows.
//
// Rows have a defined height from construction on (kDefaultRowHeight until
// SetRowHeight), so geometry asked before the first paint is already right.
//
// Mouse positions in the row area are viewport coordinates (viewport() is the
// widget below the header); cell rectangles are in the same coordinates.
#ifndef QN_UI_KIT_C_QO_LIST_CTRL_H_
#define QN_UI_KIT_C_QO_LIST_CTRL_H_

#include <map>
#include <vector>

#include <QMargins>
#include <QPointer>
#include <QString>
#include <QTreeWidget>

#include "ui/kit/CQoScrollBar.h"
#include "ui/kit/QoDialogBase.h"

class CQoHeaderCtrl;
class CSkinImage;

class CQoListCtrl : public QTreeWidget, public QoDialogBase {
  Q_OBJECT

 public:
  // Height of a row while no row height is set.
  static constexpr int kDefaultRowHeight = 22;

  explicit CQoListCtrl(QWidget* parent = nullptr);
  ~CQoListCtrl() override;

  // Columns: appended (or inserted before |column|) with a caption and width.
  int InsertColumn(int column, const QString& caption, int width);
  int GetColumnCount() const { return columnCount(); }
  void SetColumnWidth(int column, int width) { setColumnWidth(column, width); }
  int GetColumnWidth(int column) const { return columnWidth(column); }

  // Rows. InsertItem puts a row with |text| in column 0 at |row| (clamped to
  // the row count), calls OnItemInserted(row) and returns the row's index.
  int InsertItem(int row, const QString& text);
  void SetItemText(int row, int column, const QString& text);
  QString GetItemText(int row, int column) const;
  int GetItemCount() const { return topLevelItemCount(); }
  // Releases the row icons, forgets the hovered row and removes every row.
  void DeleteAllItems();

  // Height of every row; 0 or less returns to kDefaultRowHeight. Rows that
  // exist take the new height at once.
  void SetRowHeight(int height);
  int GetRowHeight() const { return row_height_ > 0 ? row_height_ : kDefaultRowHeight; }
  // Images behind the hovered row (nine-grid with |margins|) and for selected
  // rows (kept, never drawn). True when the image loaded.
  bool SetHoverImage(unsigned id, const QString& type, const QMargins& margins);
  bool SetSelectedImage(unsigned id, const QString& type, const QMargins& margins);
  // The first column's icon of |row|: one record per row, replaced on a
  // second call. Always true (a missing image draws nothing).
  bool SetItemImage(int row, unsigned icon_id, const QString& type);
  const CSkinImage* GetItemImage(int row) const;
  bool HasItemImage(int row) const;
  // A value per row kept for the lists built on this one.
  void SetRowFlag(int row, int value) { row_flags_[row] = value; }
  int GetRowFlag(int row) const;
  // Fill of the area below the last row (white by default).
  void SetBackgroundColor(const QColor& colour);
  QColor GetBackgroundColor() const { return background_; }

  // The rectangle of the cell (row, column) in viewport coordinates; false
  // for a row or column out of range.
  bool GetCellRect(int row, int column, QRect* out) const;
  // The row whose whole width contains |pos| (viewport coordinates), -1 for none.
  int HitRow(const QPoint& pos) const;
  int GetHoveredRow() const { return hovered_; }

  CQoHeaderCtrl* GetHeaderCtrl() const { return header_; }
  // The text the list's tool tip shows now (empty: no tip).
  QString GetToolTipText() const { return tool_tip_; }

 protected:
  // Paints one row: background, hover image, then each column's cell.
  virtual void DrawItem(QPainter* painter, int row, const QRect& row_rect);
  // Paints one cell; nothing here.
  virtual void DrawSubItem(QPainter* painter, int row, int column, const QRect& cell);
  // Called after every InsertItem; nothing here.
  virtual void OnItemInserted(int row);

  // Tool tip: a found text shows when no text is shown yet; no text hides it.
  void UpdateToolTip(const QString& found);
  // The hand cursor over hot zones, the ordinary arrow elsewhere.
  void SetHandCursor(bool hand);
  // Repaints the rectangle of the cell (row, column) only.
  void UpdateCell(int row, int column);

  void drawRow(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
  void paintEvent(QPaintEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  bool event(QEvent* event) override;
  bool viewportEvent(QEvent* event) override;

 private:
  struct RowIcon {
    int row;
    CSkinImage* icon;
  };

  void ClearRowIcons();
  void AttachScrollBar();

  CQoHeaderCtrl* header_ = nullptr;  // owned by the view
  // Made when the list first has a parent; owned by that parent (it is the
  // list's sibling) and deleted with the list.
  QPointer<CQoScrollBar> scroll_bar_;
  CSkinImage* hover_image_ = nullptr;
  CSkinImage* selected_image_ = nullptr;
  std::vector<RowIcon> row_icons_;
  std::map<int, int> row_flags_;
  QColor background_;
  int row_height_ = 0;
  int hovered_ = -1;
  QString tool_tip_;
  QRect paint_clip_;
};

#endif  // QN_UI_KIT_C_QO_LIST_CTRL_H_
