/*
 * Owner-draws a QListWidget. The delegate hands every item to DrawListItem and sizes each one as
 * the viewport's width by item_height_. icons_ holds one cache image per index, drawn with the
 * item of the same index. Mouse moves set hovered_ through ItemAt and repaint the viewport. A left
 * press posts the item's index to the parent, and a Leave on the viewport clears the hover.
 */
#include "ui/kit/CListBoxEx.h"

#include <QCoreApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QStyledItemDelegate>

#include "ui/kit/CListBoxClickEvent.h"
#include "ui/kit/CSkinCache.h"
#include "ui/kit/CSkinImage.h"
#include "ui/kit/QoLook.h"

namespace {

// Hands every item to the list's own painter and sizes items by its height.
class ListBoxExDelegate : public QStyledItemDelegate {
 public:
  // Parented to the list, so Qt deletes the delegate with it.
  explicit ListBoxExDelegate(CListBoxEx* list) : QStyledItemDelegate(list), list_(list) {}

  void paint(QPainter* painter, const QStyleOptionViewItem& option,
             const QModelIndex& index) const override {
    if (!index.isValid() || index.row() < 0) return;
    list_->DrawListItem(painter, index.row(), option.rect);
  }
  QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const override {
    // Every item gets the same hint, which matches the uniform item sizes set in the constructor;
    // SetItemHeight relays the list out so a new height takes effect.
    return QSize(list_->viewport()->width(), list_->GetItemHeight());
  }

 private:
  CListBoxEx* list_;
};

}  // namespace

CListBoxEx::CListBoxEx(QWidget* parent) : QListWidget(parent) {
  setItemDelegate(new ListBoxExDelegate(this));
  setUniformItemSizes(true);
  setFrameShape(QFrame::NoFrame);
  // Tracking on the viewport too, so mouseMoveEvent arrives with no button held and the hover mark
  // follows the pointer.
  setMouseTracking(true);
  viewport()->setMouseTracking(true);
  QPalette pal = viewport()->palette();
  pal.setColor(QPalette::Base, Qt::white);
  viewport()->setPalette(pal);
  viewport()->setAutoFillBackground(true);
}

CListBoxEx::~CListBoxEx() {
  // Both the hover image and every icon go back to the cache that handed them out.
  CSkinCache::GetInstance().ReleaseImage(&hover_image_);
  ReleaseIcons();
}

void CListBoxEx::ReleaseIcons() {
  CSkinCache& cache = CSkinCache::GetInstance();
  for (CSkinImage*& icon : icons_) cache.ReleaseImage(&icon);
  icons_.clear();
}

void CListBoxEx::SetItemHeight(int height) {
  item_height_ = height;
  // Items are only relaid out later; until then the old height stays on screen.
  scheduleDelayedItemsLayout();
}

void CListBoxEx::SetDrawingStyle(int style) {
  style_ = style;
  viewport()->update();
}

int CListBoxEx::AddString(const QString& text) {
  addItem(text);
  // The new item is last, so its index is count() - 1, e.g. 2 after the third AddString.
  return count() - 1;
}

bool CListBoxEx::AddItemImage(unsigned id, const QString& type) {
  CSkinImage* image = CSkinCache::GetInstance().AcquireImage(id, type);
  if (image == nullptr) return false;
  // An image the cache returns but marks invalid is handed back at once, and icons_ stays
  // unchanged.
  if (image->IsInvalid()) {
    CSkinCache::GetInstance().ReleaseImage(&image);
    return false;
  }
  icons_.push_back(image);
  viewport()->update();
  return true;
}

bool CListBoxEx::SetHoverImage(unsigned id, const QString& type, const QMargins* margins) {
  return CSkinCache::GetInstance().ReplaceImage(&hover_image_, id, type, margins) != nullptr;
}

void CListBoxEx::ResetContent() {
  ReleaseIcons();
  // The hover index is cleared with the items so it cannot point past the new end.
  hovered_ = -1;
  clear();
}

QRect CListBoxEx::GetItemRect(int index) const {
  if (index < 0 || index >= count()) return QRect();
  return visualItemRect(item(index));
}

int CListBoxEx::ItemAt(const QPoint& pos) const {
  // A linear scan over all items, run on every mouse move; the first rectangle containing |pos|
  // wins.
  for (int i = 0; i < count(); ++i) {
    if (GetItemRect(i).contains(pos)) return i;
  }
  return -1;
}

void CListBoxEx::DrawListItem(QPainter* p, int index, const QRect& rect) const {
  if (index < 0 || index >= count()) return;
  p->save();
  p->fillRect(rect, Qt::white);
  // Items past the end of icons_ get no icon.
  const CSkinImage* icon =
      index < static_cast<int>(icons_.size()) ? icons_[static_cast<size_t>(index)] : nullptr;
  if (!IsDrawable(icon)) icon = nullptr;
  p->setFont(GetNormalFont());
  p->setPen(QColor(Qt::black));
  const QString text = item(index)->text();

  if (style_ == kPlain) {
    // In plain style the icon keeps its own size and is centred vertically at the left edge.
    int icon_right = rect.left();
    if (icon) {
      const int h = icon->GetHeight();
      const QRect dst(rect.left(), rect.top() + (rect.height() - h) / 2, icon->GetWidth(), h);
      icon->DrawStretched(p, dst);
      // QRect::right() is inclusive, hence + 1: a 16-wide icon at x 0 gives icon_right 16 and text
      // from x 36.
      icon_right = dst.right() + 1;
    }
    const int x = icon_right + 20;
    // For a rect from x 0 to 199 and x 36, the text is 164 wide; never negative.
    const int width = std::max(0, rect.right() + 1 - x);
    const QFontMetrics fm(p->font());
    const QString shown = fm.elidedText(text, Qt::ElideRight, width);
    // The height of the elided text measured with word wrap, used to centre the text block
    // vertically.
    const int th = fm.boundingRect(QRect(0, 0, width, rect.height()), Qt::TextWordWrap, shown).height();
    const QRect text_rect(x, rect.top() + (rect.height() - th) / 2, width, th);
    p->drawText(text_rect, Qt::TextWordWrap | Qt::AlignLeft | Qt::AlignTop, shown);
  } else {
    // The bordered style paints a 28-pixel strip behind the icon before anything else.
    CSkinCache::FillSolidRect(p, QRect(rect.left(), rect.top(), 28, rect.height()),
                              QoColor(kStripColour));
    // Only the hovered item draws the hover image, over the strip.
    if (index == hovered_ && IsDrawable(hover_image_)) hover_image_->Draw(p, rect);
    const QColor frame = QoColor(kFrameColour);
    p->fillRect(QRect(rect.left(), rect.top(), 1, rect.height()), frame);
    p->fillRect(QRect(rect.right(), rect.top(), 1, rect.height()), frame);
    // The first item draws the top edge and the last the bottom one, so the items together form
    // one frame.
    if (index == 0) p->fillRect(QRect(rect.left(), rect.top(), rect.width(), 1), frame);
    if (index == count() - 1) p->fillRect(QRect(rect.left(), rect.bottom(), rect.width(), 1), frame);
    if (icon) icon->DrawStretched(p, QRect(rect.left() + 7, rect.top() + (rect.height() - 12) / 2, 14, 12));
    // Text runs from 32 past the left edge to 5 before the right: a 200-wide rect gives a 163-wide
    // text area.
    const QRect text_rect(rect.left() + 32, rect.top(), std::max(0, rect.right() + 1 - 5 - 32 - rect.left()),
                          rect.height());
    const QString shown = QFontMetrics(p->font()).elidedText(text, Qt::ElideRight, text_rect.width());
    p->drawText(text_rect, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, shown);
  }
  p->restore();
}

void CListBoxEx::mouseMoveEvent(QMouseEvent* event) {
  // The whole viewport is repainted, so the item that lost the hover is redrawn too.
  hovered_ = ItemAt(event->position().toPoint());
  viewport()->update();
  QListWidget::mouseMoveEvent(event);
}

void CListBoxEx::mousePressEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton) {
    const int index = ItemAt(event->position().toPoint());
    if (index >= 0 && parentWidget() != nullptr) {
      // A posted event reaches the parent later from the event loop, after the base handler below
      // has handled the press; Qt's queue owns the event.
      QCoreApplication::postEvent(parentWidget(), new CListBoxClickEvent(index));
    }
  }
  QListWidget::mousePressEvent(event);
}

bool CListBoxEx::viewportEvent(QEvent* event) {
  // Leaving the viewport sends no further move, so the hover is cleared here.
  if (event->type() == QEvent::Leave) {
    hovered_ = -1;
    viewport()->update();
  }
  return QListWidget::viewportEvent(event);
}
