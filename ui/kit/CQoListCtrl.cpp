/*
 * Builds a report-style list on QTreeWidget: only top-level rows, one height for every row, single
 * row selection and no editing, with the kit's header and a CQoScrollBar attached once the list
 * has a parent. Painting goes row by row through drawRow into DrawItem, which fills the row, adds
 * the hover image and hands each visible cell to DrawSubItem, the hook that subclasses fill in.
 * GetCellRect and HitRow compute row geometry from the row index and the shared height. Per-row
 * icons and flags are kept by row index beside the items.
 */
#include "ui/kit/CQoListCtrl.h"

#include <algorithm>

#include <QHeaderView>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QStyledItemDelegate>
#include <QToolTip>

#include "ui/kit/CQoHeaderCtrl.h"
#include "ui/kit/CSkinCache.h"
#include "ui/kit/CSkinImage.h"
#include "ui/kit/QoLook.h"

namespace {

// Gives every row the list's row height.
class RowHeightDelegate : public QStyledItemDelegate {
 public:
  explicit RowHeightDelegate(CQoListCtrl* list) : QStyledItemDelegate(list), list_(list) {}
  // The width is left to the header; with uniform row heights the view takes this height for every
  // row.
  QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const override {
    return QSize(0, list_->GetRowHeight());
  }

 private:
  CQoListCtrl* list_;
};

}  // namespace

CQoListCtrl::CQoListCtrl(QWidget* parent)
    : QTreeWidget(parent), background_(QoColor(qolook::kClientBackground)) {
  header_ = new CQoHeaderCtrl(this);
  setHeader(header_);
  setItemDelegate(new RowHeightDelegate(this));
  setUniformRowHeights(true);
  setRootIsDecorated(false);
  setItemsExpandable(false);
  setIndentation(0);
  setAllColumnsShowFocus(true);
  setSelectionMode(QAbstractItemView::SingleSelection);
  setSelectionBehavior(QAbstractItemView::SelectRows);
  setEditTriggers(QAbstractItemView::NoEditTriggers);
  setFrameShape(QFrame::NoFrame);
  setMouseTracking(true);
  setColumnCount(0);
  SetBackgroundColor(background_);
  // Without a parent this does nothing; the ParentChange case in event() tries again.
  AttachScrollBar();
}

CQoListCtrl::~CQoListCtrl() {
  CSkinCache& cache = CSkinCache::GetInstance();
  cache.ReleaseImage(&hover_image_);
  cache.ReleaseImage(&selected_image_);
  ClearRowIcons();
  delete scroll_bar_.data();
}

void CQoListCtrl::AttachScrollBar() {
  if (scroll_bar_ || !parentWidget()) return;
  scroll_bar_ = new CQoScrollBar;
  if (!scroll_bar_->Attach(this, CQoScrollBar::kVertical, 0)) delete scroll_bar_.data();
}

int CQoListCtrl::InsertColumn(int column, const QString& caption, int width) {
  const int count = columnCount();
  // Example: with two columns, index 7 becomes 2 (an append) and -1 becomes 0.
  column = std::clamp(column, 0, count);
  QStringList captions;
  std::vector<int> widths;
  for (int i = 0; i < count; ++i) {
    captions << headerItem()->text(i);
    widths.push_back(columnWidth(i));
  }
  captions.insert(column, caption);
  widths.insert(widths.begin() + column, width);
  // setHeaderLabels replaces every caption, so captions and widths are gathered first and
  // rewritten in the new order; e.g. A(100), B(80) with X(50) inserted at 1 gives A 100, X 50, B
  // 80.
  setColumnCount(count + 1);
  setHeaderLabels(captions);
  for (int i = 0; i <= count; ++i) setColumnWidth(i, widths[static_cast<size_t>(i)]);
  return column;
}

int CQoListCtrl::InsertItem(int row, const QString& text) {
  // Out-of-range rows are clamped, so -1 inserts first and any index past the end appends.
  row = std::clamp(row, 0, topLevelItemCount());
  auto* item = new QTreeWidgetItem;
  item->setText(0, text);
  insertTopLevelItem(row, item);
  OnItemInserted(row);
  return row;
}

void CQoListCtrl::SetItemText(int row, int column, const QString& text) {
  QTreeWidgetItem* item = topLevelItem(row);
  if (item && column >= 0 && column < columnCount()) item->setText(column, text);
}

QString CQoListCtrl::GetItemText(int row, int column) const {
  const QTreeWidgetItem* item = topLevelItem(row);
  return item ? item->text(column) : QString();
}

void CQoListCtrl::DeleteAllItems() {
  ClearRowIcons();
  // Reset so that a stale index does not draw the hover image on a new row.
  hovered_ = -1;
  clear();
}

void CQoListCtrl::ClearRowIcons() {
  for (RowIcon& r : row_icons_) CSkinCache::GetInstance().ReleaseImage(&r.icon);
  row_icons_.clear();
}

void CQoListCtrl::SetRowHeight(int height) {
  row_height_ = height;
  // Relayout makes the view ask the delegate again, which picks up the new height.
  doItemsLayout();
  viewport()->update();
}

bool CQoListCtrl::SetHoverImage(unsigned id, const QString& type, const QMargins& margins) {
  return IsDrawable(CSkinCache::GetInstance().ReplaceImage(&hover_image_, id, type, &margins));
}

bool CQoListCtrl::SetSelectedImage(unsigned id, const QString& type, const QMargins& margins) {
  return IsDrawable(CSkinCache::GetInstance().ReplaceImage(&selected_image_, id, type, &margins));
}

bool CQoListCtrl::SetItemImage(int row, unsigned icon_id, const QString& type) {
  for (RowIcon& r : row_icons_) {
    if (r.row == row) {
      // A second call for the same row replaces its icon through the cache instead of adding a
      // record.
      CSkinCache::GetInstance().ReplaceImage(&r.icon, icon_id, type, nullptr);
      return true;
    }
  }
  RowIcon record{row, nullptr};
  CSkinCache::GetInstance().ReplaceImage(&record.icon, icon_id, type, nullptr);
  row_icons_.push_back(record);
  return true;
}

const CSkinImage* CQoListCtrl::GetItemImage(int row) const {
  for (const RowIcon& r : row_icons_) {
    if (r.row == row) return r.icon;
  }
  return nullptr;
}

bool CQoListCtrl::HasItemImage(int row) const {
  return std::any_of(row_icons_.begin(), row_icons_.end(),
                     [row](const RowIcon& r) { return r.row == row; });
}

int CQoListCtrl::GetRowFlag(int row) const {
  const auto it = row_flags_.find(row);
  return it == row_flags_.end() ? 0 : it->second;
}

void CQoListCtrl::SetBackgroundColor(const QColor& colour) {
  background_ = colour;
  QPalette pal = viewport()->palette();
  pal.setColor(QPalette::Base, colour);
  pal.setColor(QPalette::Window, colour);
  viewport()->setPalette(pal);
  viewport()->setAutoFillBackground(true);
  viewport()->update();
}

bool CQoListCtrl::GetCellRect(int row, int column, QRect* out) const {
  // Rejects a null out and any row or column outside the list; e.g. with 30 px rows and a 45 px
  // scroll offset, row 2 starts at 60 - 45 = 15 in the viewport.
  if (!out || row < 0 || row >= topLevelItemCount() || column < 0 || column >= columnCount()) {
    return false;
  }
  // Every row is a top-level row of the same height, so the row's place
  // follows from its index (no search through the view's items).
  const int h = GetRowHeight();
  *out = QRect(header()->sectionViewportPosition(column), row * h - verticalOffset(),
               header()->sectionSize(column), h);
  return true;
}

int CQoListCtrl::HitRow(const QPoint& pos) const {
  const int h = GetRowHeight();
  if (h <= 0 || pos.y() < 0) return -1;
  const int left = -header()->offset();
  // Points left or right of the header's sections hit no row, even inside the viewport.
  if (pos.x() < left || pos.x() >= left + header()->length()) return -1;
  // Example: 30 px rows, y 75 and offset 0 give row 2; a row at or past the count is empty space
  // below the last row.
  const int row = (pos.y() + verticalOffset()) / h;
  return row < topLevelItemCount() ? row : -1;
}

void CQoListCtrl::drawRow(QPainter* painter, const QStyleOptionViewItem& option,
                          const QModelIndex& index) const {
  // The rectangle spans from the first column to at least the viewport's right edge; e.g. 400 px
  // of columns in a 600 px viewport at offset 0 gives a 600 px row, so the background fills the
  // whole width.
  const QRect row_rect(-header()->offset(), option.rect.y(),
                       std::max(header()->length(), viewport()->width() + header()->offset()),
                       option.rect.height());
  // Painting never changes the list; the painters are const-free for the
  // lists built on this one.
  const_cast<CQoListCtrl*>(this)->DrawItem(painter, index.row(), row_rect);
}

void CQoListCtrl::DrawItem(QPainter* painter, int row, const QRect& row_rect) {
  painter->save();
  painter->setFont(GetNormalFont());
  painter->setPen(GetNormalTextColor());
  painter->fillRect(row_rect, background_);
  if (row == hovered_ && IsDrawable(hover_image_)) hover_image_->Draw(painter, row_rect);
  // Outside paintEvent, where paint_clip_ is invalid, the whole viewport counts as the clip.
  const QRect clip = paint_clip_.isValid() ? paint_clip_ : viewport()->rect();
  for (int visual = 0; visual < header()->count(); ++visual) {
    const int column = header()->logicalIndex(visual);
    QRect cell;
    if (!GetCellRect(row, column, &cell)) continue;
    // Visual order runs left to right, so once a cell starts past the clip no later cell can show.
    if (cell.left() > clip.right()) break;
    // Hidden sections have zero width and are skipped here.
    if (cell.right() < clip.left() || cell.isEmpty()) continue;
    // Each cell gets a fresh painter state, so a pen or font set by DrawSubItem does not leak into
    // the next cell.
    painter->save();
    DrawSubItem(painter, row, column, cell);
    painter->restore();
  }
  painter->restore();
}

void CQoListCtrl::DrawSubItem(QPainter*, int, int, const QRect&) {}

// Called after each InsertItem with the clamped row.
void CQoListCtrl::OnItemInserted(int) {}

void CQoListCtrl::paintEvent(QPaintEvent* event) {
  // The clip holds only while the base class paints the rows through drawRow.
  paint_clip_ = event->rect();
  QTreeWidget::paintEvent(event);
  paint_clip_ = QRect();
  if (scroll_bar_) scroll_bar_->UpdateFromHost();
}

void CQoListCtrl::mouseMoveEvent(QMouseEvent* event) {
  const int row = HitRow(event->position().toPoint());
  if (row != hovered_) {
    QRect old_cell, new_cell;
    // GetCellRect fails for -1, so moving into or out of empty space repaints only the one real
    // row.
    const bool had_old = GetCellRect(hovered_, 0, &old_cell);
    hovered_ = row;
    const bool has_new = GetCellRect(hovered_, 0, &new_cell);
    // The whole viewport width is repainted because the hover image covers the full row.
    if (had_old) viewport()->update(QRect(0, old_cell.y(), viewport()->width(), old_cell.height()));
    if (has_new) viewport()->update(QRect(0, new_cell.y(), viewport()->width(), new_cell.height()));
  }
  QTreeWidget::mouseMoveEvent(event);
}

bool CQoListCtrl::event(QEvent* event) {
  switch (event->type()) {
    case QEvent::ParentChange:
      AttachScrollBar();
      break;
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick: {
      // A press in the header band reaches the list itself only while the
      // header is disabled: show it on the header; a double click there is
      // dropped.
      auto* mouse = static_cast<QMouseEvent*>(event);
      const QPoint pos = mouse->position().toPoint();
      // pos is in list coordinates, where the header band is the top GetHeight() pixels.
      if (pos.y() < header_->GetHeight()) {
        if (event->type() == QEvent::MouseButtonPress && mouse->button() == Qt::LeftButton) {
          header_->ShowPress(header_->mapFrom(this, pos));
        }
        return true;
      }
      break;
    }
    default:
      break;
  }
  return QTreeWidget::event(event);
}

bool CQoListCtrl::viewportEvent(QEvent* event) {
  if (event->type() == QEvent::ToolTip) {
    auto* help = static_cast<QHelpEvent*>(event);
    // One list-wide tip replaces Qt's per-item tooltips; with none set, any shown tip is hidden.
    if (tool_tip_.isEmpty()) {
      QToolTip::hideText();
    } else {
      QToolTip::showText(help->globalPos(), tool_tip_, viewport());
    }
    return true;
  }
  return QTreeWidget::viewportEvent(event);
}

void CQoListCtrl::UpdateToolTip(const QString& found) {
  if (found.isEmpty()) {
    // Example: after "a" then "b" the tip stays "a"; an empty call clears it and hides a shown
    // tip, and the next text is then taken.
    if (!tool_tip_.isEmpty()) QToolTip::hideText();
    tool_tip_.clear();
  } else if (tool_tip_.isEmpty()) {
    tool_tip_ = found;
  }
}

void CQoListCtrl::SetHandCursor(bool hand) {
  if (hand) {
    viewport()->setCursor(Qt::PointingHandCursor);
  } else {
    viewport()->unsetCursor();
  }
}

void CQoListCtrl::UpdateCell(int row, int column) {
  QRect cell;
  if (GetCellRect(row, column, &cell)) viewport()->update(cell);
}
