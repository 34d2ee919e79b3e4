/*
 * Paints a skinned picture of a native scroll bar on a separate widget laid exactly over it.
 * Attach loads the seven pictures for the chosen orientation and re-parents the overlay next to
 * the host. UpdateFromHost copies the native bar's position and size and raises the overlay.
 * paintEvent asks the native bar's style where the thumb is, then draws the arrows, the track and
 * the thumb pieces at those places. The overlay never takes the mouse, so scrolling stays with the
 * native bar.
 */
#include "ui/kit/CQoScrollBar.h"

#include <QAbstractScrollArea>
#include <QPainter>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOptionSlider>

#include "ui/kit/CSkinCache.h"
#include "ui/kit/CSkinImage.h"

namespace {

enum Role { kFirst, kSecond, kTrack, kStartCap, kMiddle, kEndCap, kGrip };
// Picture ids in Role order, one set for each orientation.
constexpr unsigned kVerticalIds[7] = {259, 258, 264, 263, 261, 260, 262};
constexpr unsigned kHorizontalIds[7] = {251, 252, 257, 254, 253, 256, 255};
// Bars this long or shorter get no thumb.
constexpr int kMinThumbBar = 45;

}  // namespace

CQoScrollBar::CQoScrollBar() : QWidget(nullptr) {
  // Mouse events pass through to the native bar underneath.
  setAttribute(Qt::WA_TransparentForMouseEvents);
  // Nothing is erased before painting, so paintEvent fills the whole widget itself.
  setAttribute(Qt::WA_OpaquePaintEvent);
}

CQoScrollBar::~CQoScrollBar() {
  // Returns the pictures that Attach took from the cache.
  for (CSkinImage*& img : images_) CSkinCache::GetInstance().ReleaseImage(&img);
}

bool CQoScrollBar::Attach(QAbstractScrollArea* host, int kind, int /*reserved*/) {
  if (!host || (kind != kHorizontal && kind != kVertical) || !host->parentWidget()) return false;
  host_ = host;
  kind_ = kind;
  const unsigned* ids = kind == kVertical ? kVerticalIds : kHorizontalIds;
  for (int i = 0; i < 7; ++i) {
    CSkinCache::GetInstance().ReplaceImage(&images_[i], ids[i], "BITMAP", nullptr);
  }
  // The overlay becomes a sibling of the host, not a child, so it can be raised over the host; the
  // empty geometry keeps it invisible until UpdateFromHost sizes it.
  setParent(host->parentWidget());
  setGeometry(QRect());
  show();
  return true;
}

QScrollBar* CQoScrollBar::NativeBar() const {
  if (!host_) return nullptr;
  return kind_ == kVertical ? host_->verticalScrollBar() : host_->horizontalScrollBar();
}

void CQoScrollBar::UpdateFromHost() {
  QScrollBar* bar = NativeBar();
  if (!bar || !parentWidget()) return;
  if (!bar->isVisible()) {
    hide();
    return;
  }
  // The native bar's top-left is mapped into the overlay's parent, so both widgets cover the same
  // pixels.
  setGeometry(QRect(bar->mapTo(parentWidget(), QPoint(0, 0)), bar->size()));
  raise();
  show();
  update();
}

void CQoScrollBar::Piece(QPainter* p, int role, const QRect& r) {
  CSkinImage* img = images_[role];
  // Skips pictures that cannot be drawn and empty rectangles, such as a middle with no room left
  // between the caps.
  if (IsDrawable(img) && r.width() > 0 && r.height() > 0) img->DrawStretched(p, r);
}

void CQoScrollBar::paintEvent(QPaintEvent*) {
  QScrollBar* bar = NativeBar();
  if (!bar || !bar->isVisible()) return;
  QStyleOptionSlider opt;
  opt.initFrom(bar);
  opt.orientation = bar->orientation();
  opt.minimum = bar->minimum();
  opt.maximum = bar->maximum();
  opt.sliderPosition = bar->sliderPosition();
  opt.sliderValue = bar->value();
  opt.singleStep = bar->singleStep();
  opt.pageStep = bar->pageStep();
  opt.upsideDown = bar->invertedAppearance();
  opt.subControls = QStyle::SC_All;
  // The thumb rectangle as the native bar's style places it, in the bar's coordinates; these match
  // the overlay's, since both share size and position.
  const QRect thumb = bar->style()->subControlRect(QStyle::CC_ScrollBar, &opt, QStyle::SC_ScrollBarSlider, bar);
  const int extent = bar->style()->pixelMetric(QStyle::PM_ScrollBarExtent, &opt, bar);
  const int BW = width(), BH = height();
  QPainter p(this);
  p.fillRect(rect(), Qt::white);
  if (kind_ == kVertical) {
    // Arrow length is the style's bar extent, or (length-1)/2 when two full arrows would not fit
    // with a pixel between them; for example, extent 16 and height 25 give arrows 12 px long.
    const int A = BH < 2 * extent + 1 ? (BH - 1) / 2 : extent;
    Piece(&p, kFirst, QRect(0, 0, extent, A));
    Piece(&p, kSecond, QRect(0, BH - A, extent, A));
    Piece(&p, kTrack, QRect(0, A, BW, BH - 2 * A));
    if (BH > kMinThumbBar && thumb.isValid()) {
      // Thumb caps are as tall as the start-cap picture (6 px without one); the middle fills the
      // space between them, and the grip is centred on the thumb.
      const int P = images_[kStartCap] ? images_[kStartCap]->GetHeight() : 6;
      const int t = thumb.top(), b = thumb.top() + thumb.height(), w = thumb.width();
      Piece(&p, kStartCap, QRect(0, t, w, P));
      Piece(&p, kMiddle, QRect(0, t + P, w, b - t - 2 * P));
      Piece(&p, kEndCap, QRect(0, b - P, w, P));
      Piece(&p, kGrip, QRect(0, (t + b) / 2 - P / 2, w, P));
    }
  } else {
    const int A = BW < 2 * extent + 1 ? (BW - 1) / 2 : extent;
    Piece(&p, kFirst, QRect(0, 0, A, extent));
    Piece(&p, kSecond, QRect(BW - A, 0, A, extent));
    Piece(&p, kTrack, QRect(A, 0, BW - 2 * A, BH));
    if (BW > kMinThumbBar && thumb.isValid()) {
      const int l = thumb.left(), r = thumb.left() + thumb.width(), h = thumb.height();
      // Horizontal caps and grip use their pictures' widths, or 4 px without a picture.
      auto wide = [this](int role) { return images_[role] ? images_[role]->GetWidth() : 4; };
      Piece(&p, kStartCap, QRect(l, 0, wide(kStartCap), h));
      Piece(&p, kMiddle, QRect(l + wide(kStartCap), 0, r - l - wide(kStartCap) - wide(kEndCap), h));
      Piece(&p, kEndCap, QRect(r - wide(kEndCap), 0, wide(kEndCap), h));
      Piece(&p, kGrip, QRect((l + r) / 2 - wide(kGrip) / 2, 0, wide(kGrip), h));
    }
  }
}
