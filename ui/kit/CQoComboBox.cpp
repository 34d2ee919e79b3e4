/*
 * Paints the skinned combo box over the dialog's background and keeps the two flags that choose
 * its box image. hovered_ follows the enter and leave events, dropped_ follows showPopup and
 * hidePopup; each change only schedules a repaint, and paintEvent reads both to draw the active
 * image (either flag set) or the normal one. Skin images are taken from CSkinCache with
 * ReplaceImage and returned with ReleaseImage, the last time from the destructor.
 */
#include "ui/kit/CQoComboBox.h"

#include <QPainter>

#include "ui/kit/CSkinCache.h"
#include "ui/kit/CSkinImage.h"

CQoComboBox::CQoComboBox(QWidget* parent) : QComboBox(parent) {
  // paintEvent covers every pixel, starting with a window fill, so Qt need not clear the widget
  // first.
  setAttribute(Qt::WA_OpaquePaintEvent);
}

CQoComboBox::~CQoComboBox() { ReleaseImages(); }

void CQoComboBox::ReleaseImages() {
  CSkinCache& cache = CSkinCache::GetInstance();
  cache.ReleaseImage(&normal_);
  cache.ReleaseImage(&hover_);
  cache.ReleaseImage(&active_);
  cache.ReleaseImage(&arrow_);
  hovered_ = false;
  dropped_ = false;
}

bool CQoComboBox::SetImages(unsigned normal, unsigned hover, unsigned active, const QString& type,
                            const QMargins* margins) {
  // Returns before any slot is touched, so the images already held stay in place.
  if (normal == 0 && hover == 0 && active == 0) return false;
  CSkinCache& cache = CSkinCache::GetInstance();
  const bool any = cache.ReplaceImage(&normal_, normal, type, margins) != nullptr;
  const bool any_hover = cache.ReplaceImage(&hover_, hover, type, margins) != nullptr;
  const bool any_active = cache.ReplaceImage(&active_, active, type, margins) != nullptr;
  update();
  return any || any_hover || any_active;
}

bool CQoComboBox::SetArrowImage(unsigned id, const QString& type) {
  const bool ok = CSkinCache::GetInstance().ReplaceImage(&arrow_, id, type, nullptr) != nullptr;
  update();
  return ok;
}

void CQoComboBox::showPopup() {
  // The flag is set before the native list opens, so the active image is scheduled while the list
  // is shown.
  dropped_ = true;
  update();
  QComboBox::showPopup();
}

void CQoComboBox::hidePopup() {
  // The flag is cleared only after the base class has closed the list.
  QComboBox::hidePopup();
  dropped_ = false;
  update();
}

void CQoComboBox::enterEvent(QEnterEvent* event) {
  hovered_ = true;
  update();
  QComboBox::enterEvent(event);
}

void CQoComboBox::leaveEvent(QEvent* event) {
  hovered_ = false;
  update();
  QComboBox::leaveEvent(event);
}

void CQoComboBox::paintEvent(QPaintEvent*) {
  QPainter p(this);
  const QRect r = rect();
  p.fillRect(r, palette().window());
  DrawParentBackground(this, &p);

  const CSkinImage* box = (hovered_ || dropped_) ? active_ : normal_;
  if (IsDrawable(box)) box->Draw(&p, r);

  // With a 100 x 24 box and a 9 x 6 arrow image, the arrow goes to x = 99 + 1 - 3 - 9 = 88 and y =
  // (24 - 6) / 2 = 9, and the text right edge becomes 84, leaving 3 px clear before the arrow.
  QRect text_rect = r.adjusted(4, 3, -4, -3);
  if (IsDrawable(arrow_)) {
    const int w = arrow_->GetWidth();
    const int h = arrow_->GetHeight();
    const QRect arrow(r.right() + 1 - 3 - w, r.top() + (r.height() - h) / 2, w, h);
    arrow_->DrawAt(&p, arrow.x(), arrow.y());
    text_rect.setRight(arrow.x() - 3 - 1);
  }
  p.setFont(GetNormalFont());
  p.setPen(QColor(Qt::black));
  p.drawText(text_rect, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, currentText());
}
