/*
 * Paints a wrapping icon grid on top of QListWidget. The native list holds one item per cell and
 * lays the items out, while the records in items_ carry the skin images, the caption and the
 * selected and hover flags that painting reads. Records are matched to cells by position when hit
 * testing and by id when painting, so the id given to SetItemImages must equal the native item's
 * index. Presses and moves update the flags and repaint the viewport, and leaving the viewport
 * clears the hover. Images come from the skin cache and are handed back in ClearRecords and the
 * destructor.
 */
#include "ui/kit/CQoListIcon.h"

#include <algorithm>

#include <QMouseEvent>
#include <QPainter>
#include <QStyledItemDelegate>

#include "ui/kit/CSkinCache.h"
#include "ui/kit/CSkinImage.h"
#include "ui/kit/QoListPaint.h"

namespace {

// Every item takes one grid cell.
class GridDelegate : public QStyledItemDelegate {
 public:
  // The delegate is parented to the list, so the list deletes it.
  explicit GridDelegate(QListWidget* list) : QStyledItemDelegate(list), list_(list) {}
  // Returning the grid size for every index gives each item exactly one grid cell whatever its
  // text, which keeps the uniform layout that GetItemRect and HitTest read.
  QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const override {
    return list_->gridSize();
  }

 private:
  QListWidget* list_;
};

}  // namespace

CQoListIcon::CQoListIcon(QWidget* parent) : QListWidget(parent) {
  setViewMode(QListView::IconMode);
  setMovement(QListView::Static);
  setResizeMode(QListView::Adjust);
  setFlow(QListView::LeftToRight);
  setWrapping(true);
  setUniformItemSizes(true);
  setSpacing(0);
  setSelectionMode(QAbstractItemView::SingleSelection);
  setFrameShape(QFrame::NoFrame);
  // Mouse tracking makes mouseMoveEvent arrive without a pressed button, which the hover highlight
  // needs.
  setMouseTracking(true);
  setItemDelegate(new GridDelegate(this));
  InitImageList(32, 32);
  // Without a parent nothing is attached here; event() tries again on ParentChange.
  AttachScrollBar();
}

CQoListIcon::~CQoListIcon() {
  ClearRecords();
  CSkinCache::GetInstance().ReleaseImage(&label_);
  // Deleting through the QPointer's data does nothing when no bar exists or it is already gone.
  delete scroll_bar_.data();
}

void CQoListIcon::AttachScrollBar() {
  // This keeps at most one bar. A failed Attach deletes it and the QPointer returns to null, so a
  // later ParentChange can try again.
  if (scroll_bar_ || !parentWidget()) return;
  scroll_bar_ = new CQoScrollBar;
  if (!scroll_bar_->Attach(this, CQoScrollBar::kVertical, 0)) delete scroll_bar_.data();
}

void CQoListIcon::InitImageList(int cx, int cy) {
  setIconSize(QSize(cx, cy));
  // With the default 32 x 32 icons, each cell is 88 x 76.
  setGridSize(QSize(cx + kExtraWidth, cy + kExtraHeight));
  // Lays the existing items out again so they move to the new grid at once.
  doItemsLayout();
}

bool CQoListIcon::SetLabelImage(unsigned id, const QString& type) {
  // Replaces the image drawn in front of the second caption line.
  return IsDrawable(CSkinCache::GetInstance().ReplaceImage(&label_, id, type, nullptr));
}

bool CQoListIcon::SetItemImages(int id, unsigned normal, unsigned hover, unsigned selected,
                                unsigned fourth, const QString& type) {
  CSkinCache& cache = CSkinCache::GetInstance();
  ItemInfo info;
  info.id = id;
  info.normal = cache.AcquireImage(normal, type);
  // Without a normal image no record is appended, and the other three images are not acquired.
  if (!info.normal) return false;
  info.hover_image = cache.AcquireImage(hover, type);
  info.selected_image = cache.AcquireImage(selected, type);
  info.fourth = cache.AcquireImage(fourth, type);
  items_.push_back(info);
  return true;
}

bool CQoListIcon::SetItemText(int id, const QString& caption) {
  for (ItemInfo& info : items_) {
    if (info.id == id) {
      info.caption = caption;
      // The native item is looked up by |id| used as an index, so its text only follows the record
      // when id and index agree.
      if (QListWidgetItem* native = item(id)) native->setText(caption);
      viewport()->update();
      return true;
    }
  }
  return false;
}

bool CQoListIcon::IsItemSelected(int index) const {
  const ItemInfo* info = GetItemInfo(index);
  return info && info->selected;
}

const CQoListIcon::ItemInfo* CQoListIcon::GetItemInfo(int index) const {
  if (index < 0 || index >= static_cast<int>(items_.size())) return nullptr;
  return &items_[static_cast<size_t>(index)];
}

void CQoListIcon::ClearRecords() {
  CSkinCache& cache = CSkinCache::GetInstance();
  for (ItemInfo& info : items_) {
    // Each of the four slots is handed back to the cache, including slots left empty.
    for (CSkinImage** slot : {&info.normal, &info.hover_image, &info.selected_image, &info.fourth}) {
      cache.ReleaseImage(slot);
    }
  }
  items_.clear();
}

void CQoListIcon::DeleteAllItems() {
  selected_ = -1;
  ClearRecords();
  hovered_ = -1;
  clear();
}

int CQoListIcon::InsertItem(int index, const QString& text) {
  // Out-of-range indices are pinned to the list and the pinned index is returned: with 3 items, 7
  // becomes 3 and -2 becomes 0.
  index = std::clamp(index, 0, count());
  insertItem(index, text);
  return index;
}

QRect CQoListIcon::GetItemRect(int index) const {
  const QListWidgetItem* native = item(index);
  return native ? visualItemRect(native) : QRect();
}

int CQoListIcon::HitTest(const QPoint& pos) const {
  // Positions are counted over the records, not the native items, so a cell without a record is
  // never hit.
  for (int k = 0; k < static_cast<int>(items_.size()); ++k) {
    if (GetItemRect(k).contains(pos)) return k;
  }
  return -1;
}

void CQoListIcon::paintEvent(QPaintEvent*) {
  QPainter p(viewport());
  p.fillRect(viewport()->rect(), Qt::white);
  DrawParentBackground(viewport(), &p);
  for (int k = 0; k < static_cast<int>(items_.size()); ++k) {
    const QRect rect = GetItemRect(k);
    // Cells with no rect, or lying outside the viewport, are skipped.
    if (rect.isEmpty() || !rect.intersects(viewport()->rect())) continue;
    // The record drawn in cell k is the one whose id is k; a cell with no such record stays blank.
    for (const ItemInfo& info : items_) {
      if (info.id == k) {
        PaintItem(&p, info, rect);
        break;
      }
    }
  }
  // The scroll bar is refreshed on every paint, so it follows changes to the content and the
  // position.
  if (scroll_bar_) scroll_bar_->UpdateFromHost();
}

void CQoListIcon::PaintItem(QPainter* p, const ItemInfo& info, const QRect& rect) {
  // Selected wins over hover, and hover wins over normal.
  const CSkinImage* image = info.selected ? info.selected_image : info.hover ? info.hover_image : info.normal;
  // Without a drawable image, the caption starts at the cell's top.
  int image_bottom = rect.top();
  if (IsDrawable(image)) {
    const int x = rect.left() + (rect.width() - image->GetWidth()) / 2;
    image->DrawAt(p, x, rect.top());
    image_bottom = rect.top() + image->GetHeight();
  }
  p->save();
  p->setFont(GetNormalFont());
  p->setPen(GetNormalTextColor());
  const int line_h = qolist::LineHeight(p);
  // For a cell 88 wide, the text box is 79 wide and starts 4 px in from the left.
  const int left = rect.left() + 4;
  const int width = rect.width() - 9;
  const int align = Qt::AlignHCenter | Qt::AlignVCenter;
  const QRect line1(left, image_bottom + 5, width, line_h);
  // "Name\nSize" puts "Name" on the first line and "Size" on the second.
  const int nl = info.caption.indexOf(QLatin1Char('\n'));
  if (nl < 0) {
    qolist::DrawLine(p, line1, info.caption, align);
  } else {
    // A caption that starts with "\n" shows only the label image.
    const QString first = info.caption.left(nl);
    const QString second = nl == 0 ? QString() : info.caption.mid(nl + 1);
    qolist::DrawLine(p, line1, first, align);
    const QRect box(left, line1.top() + line1.height() + 1, width, line_h);
    const int label_w = IsDrawable(label_) ? label_->GetWidth() : 0;
    // The label and the second line are centred together and capped at the box width. Text 50 wide
    // with a label 12 wide in a 79 box gives a span of 62 that starts 8 px past the box's left.
    const int span = std::min(qolist::TextWidth(p, second) + label_w, box.width());
    const int span_left = box.left() + (box.width() - span) / 2;
    if (label_w > 0) label_->DrawAt(p, span_left, box.top());
    qolist::DrawLine(p, QRect(span_left + label_w, box.top(), span - label_w, box.height()), second,
                     Qt::AlignLeft | Qt::AlignVCenter);
  }
  p->restore();
}

void CQoListIcon::mousePressEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton && !items_.empty()) {
    const int hit = HitTest(event->position().toPoint());
    // Only the hit record is marked selected; a miss (-1) clears every flag.
    for (int k = 0; k < static_cast<int>(items_.size()); ++k) items_[static_cast<size_t>(k)].selected = k == hit;
    selected_ = hit;
    viewport()->update();
  }
  // The press still reaches the native list, which handles its own selection.
  QListWidget::mousePressEvent(event);
}

void CQoListIcon::mouseMoveEvent(QMouseEvent* event) {
  const int hit = HitTest(event->position().toPoint());
  // Repaints only while something is or was hovered, so moves over empty space do not repaint.
  if (hit >= 0 || hovered_ >= 0) {
    // The bound check guards hovered_ against records removed since it was set.
    if (hovered_ != hit && hovered_ >= 0 && hovered_ < static_cast<int>(items_.size())) {
      items_[static_cast<size_t>(hovered_)].hover = false;
    }
    hovered_ = hit;
    if (hit >= 0) items_[static_cast<size_t>(hit)].hover = true;
    viewport()->update();
  }
  QListWidget::mouseMoveEvent(event);
}

bool CQoListIcon::viewportEvent(QEvent* event) {
  // Leaving the viewport clears the hover flag and repaints; a leave with nothing hovered is
  // passed on untouched.
  if (event->type() == QEvent::Leave && hovered_ >= 0) {
    if (hovered_ < static_cast<int>(items_.size())) items_[static_cast<size_t>(hovered_)].hover = false;
    hovered_ = -1;
    viewport()->update();
  }
  return QListWidget::viewportEvent(event);
}

bool CQoListIcon::event(QEvent* event) {
  if (event->type() == QEvent::ParentChange) AttachScrollBar();
  return QListWidget::event(event);
}
