/*
 * Holds one decoded image as a list of frames, each with its own delay, and draws the active frame
 * in several ways. Every draw reports to one shared watcher. Frames are read from an embedded skin
 * resource or a file, and only into an empty object. Animation is driven by a timer owned by the
 * image. Each tick records the frame to show, asks the target widget to repaint, and moves the
 * active frame on. The widget's paint event then calls DrawAnimationFrame.
 */
#include "ui/kit/CSkinImage.h"

#include <QImageReader>
#include <QPainter>
#include <QTimer>
#include <QWidget>

#include "ui/skin/SkinCatalog.h"
#include "ui/skin/SkinResources.h"

namespace {
// One watcher shared by every CSkinImage; SetWatcher swaps it and returns the old one.
ISkinWatcher* g_watcher = nullptr;
}  // namespace

ISkinWatcher* CSkinImage::SetWatcher(ISkinWatcher* watcher) {
  ISkinWatcher* previous = g_watcher;
  g_watcher = watcher;
  return previous;
}

void CSkinImage::Drawn(const QPainter* painter, int frame, const QRect& dst) const {
  if (g_watcher) {
    // Callers check the painter for null before calling, since it is used here without a check.
    g_watcher->OnSkinImageDrawn(*this, frame, painter->device(),
                                painter->worldTransform().mapRect(dst));
  }
}

CSkinImage::CSkinImage() = default;

CSkinImage::~CSkinImage() { Unload(); }

bool CSkinImage::LoadFromResource(unsigned id, const QString& type) {
  qn::skin::InitSkinResources();
  if (!frames_.empty()) return false;
  // An empty type becomes "BITMAP" before the path is built, so GetResourceType reports "BITMAP"
  // for it.
  const std::string t = type.isEmpty() ? std::string("BITMAP") : type.toStdString();
  if (!LoadFromFile(QString::fromStdString(qn::skin::SkinResourcePath(id, t)))) {
    // Only resource loads report a missing image; a direct LoadFromFile failure tells nobody.
    if (g_watcher) g_watcher->OnSkinImageMissing(id, QString::fromStdString(t));
    return false;
  }
  resource_id_ = id;
  resource_type_ = QString::fromStdString(t);
  return true;
}

bool CSkinImage::LoadFromFile(const QString& path) {
  if (!frames_.empty()) return false;
  QImageReader reader(path);
  std::vector<QImage> frames;
  std::vector<int> delays;
  // Frames are read until the reader returns a null image; formats without animation stop after
  // the first frame.
  for (;;) {
    QImage img = reader.read();
    if (img.isNull()) break;
    frames.push_back(img.convertToFormat(QImage::Format_ARGB32_Premultiplied));
    // Delays are pushed alongside frames, so delays_ms_[i] belongs to frames_[i].
    delays.push_back(reader.nextImageDelay());
    if (!reader.supportsAnimation()) break;
  }
  if (frames.empty()) return false;
  // The new frames are swapped in only after at least one was read, so a failed read leaves the
  // object empty.
  frames_.swap(frames);
  delays_ms_.swap(delays);
  active_frame_ = 0;
  return true;
}

int CSkinImage::GetWidth() const { return frames_.empty() ? 0 : frames_[0].width(); }

int CSkinImage::GetHeight() const { return frames_.empty() ? 0 : frames_[0].height(); }

void CSkinImage::SetMargins(const QMargins* margins) {
  if (margins) margins_ = *margins;
}

bool CSkinImage::Draw(QPainter* painter, const QRect& dst) const {
  return DrawNineGrid(painter, dst, margins_);
}

bool CSkinImage::DrawNineGrid(QPainter* painter, const QRect& dst, const QMargins& m) const {
  return DrawNineGrid(painter, dst.x(), dst.y(), dst.width(), dst.height(), m.left(), m.top(),
                      m.right(), m.bottom());
}

void CSkinImage::DrawPiece(QPainter* painter, const QRect& dst, const QRect& src) const {
  // Rectangles given as (left, top)-(right, bottom); empty ones are skipped.
  if (dst.width() <= 0 || dst.height() <= 0 || src.width() <= 0 || src.height() <= 0) return;
  painter->drawImage(dst, Active(), src);
}

namespace {
// (left, top)-(right, bottom) as a QRect; widths may come out 0 or negative.
QRect Ltrb(int l, int t, int r, int b) { return QRect(l, t, r - l, b - t); }
}  // namespace

bool CSkinImage::DrawNineGrid(QPainter* p, int x, int y, int cx, int cy, int L, int T, int R,
                              int B) const {
  // Returns true even when nothing is drawn. The watcher hears of the whole destination once, not
  // of each piece.
  if (frames_.empty() || !p) return true;
  Drawn(p, active_frame_, QRect(x, y, cx, cy));
  const int W = GetWidth();
  const int H = GetHeight();
  // Example: a 30x20 image, margins L=R=10 and T=B=5, destination (0,0,100,40). The top-left
  // corner copies (0,0)-(10,5) unscaled, the top edge stretches source (10,0)-(20,5) to
  // (10,0)-(90,5), and the centre stretches (10,5)-(20,15) to (10,5)-(90,35). With all margins 0,
  // only the centre piece is non-empty.
  DrawPiece(p, Ltrb(x, y, x + L, y + T), Ltrb(0, 0, L, T));
  DrawPiece(p, Ltrb(x, y + T, x + L, y + cy - B), Ltrb(0, T, L, H - B));
  DrawPiece(p, Ltrb(x + L, y, x + cx - R, y + T), Ltrb(L, 0, W - R, T));
  DrawPiece(p, Ltrb(x + cx - R, y, x + cx, y + T), Ltrb(W - R, 0, W, T));
  DrawPiece(p, Ltrb(x + cx - R, y + T, x + cx, y + cy - B), Ltrb(W - R, T, W, H - B));
  DrawPiece(p, Ltrb(x + L, y + cy - B, x + cx - R, y + cy), Ltrb(L, H - B, W - R, H));
  DrawPiece(p, Ltrb(x + cx - R, y + cy - B, x + cx, y + cy), Ltrb(W - R, H - B, W, H));
  DrawPiece(p, Ltrb(x, y + cy - B, x + L, y + cy), Ltrb(0, H - B, L, H));
  DrawPiece(p, Ltrb(x + L, y + T, x + cx - R, y + cy - B), Ltrb(L, T, W - R, H - B));
  return true;
}

bool CSkinImage::DrawStretched(QPainter* painter, const QRect& dst) const {
  if (frames_.empty() || !painter) return false;
  painter->drawImage(dst, Active());
  Drawn(painter, active_frame_, dst);
  return true;
}

bool CSkinImage::DrawAt(QPainter* painter, int x, int y) const {
  if (frames_.empty() || !painter) return false;
  painter->drawImage(QPoint(x, y), Active());
  Drawn(painter, active_frame_, QRect(x, y, GetWidth(), GetHeight()));
  return true;
}

bool CSkinImage::DrawPart(QPainter* painter, int x, int y, int cx, int cy, int src_x, int src_y,
                          int src_cx, int src_cy, bool high_quality) const {
  if (frames_.empty() || !painter) return false;
  painter->save();
  painter->setRenderHint(QPainter::SmoothPixmapTransform, high_quality);
  painter->drawImage(QRect(x, y, cx, cy), Active(), QRect(src_x, src_y, src_cx, src_cy));
  painter->restore();
  Drawn(painter, active_frame_, QRect(x, y, cx, cy));
  return true;
}

bool CSkinImage::DrawSection(QPainter* painter, int x, int y, int cx, int cy, int src_x,
                             int src_y) const {
  if (frames_.empty() || !painter) return false;
  painter->drawImage(QPoint(x, y), Active(), QRect(src_x, src_y, cx, cy));
  Drawn(painter, active_frame_, QRect(x, y, cx, cy));
  return true;
}

bool CSkinImage::StartGifAnimation(QWidget* target, const QRect& rect) {
  target_rect_ = rect;
  if (animating_) return true;
  if (frames_.size() <= 1) return false;
  animating_ = true;
  target_ = target;
  next_frame_ = 0;
  shown_frame_ = -1;
  // Only the first frame's delay is used, and a negative one counts as 0.
  period_ms_ = delays_ms_.empty() ? 0 : std::max(0, delays_ms_[0]);
  // With a period of 0 no timer starts, so the immediate tick below is the only one.
  if (period_ms_ > 0) {
    if (!timer_) {
      timer_ = std::make_unique<QTimer>();
      // The lambda captures this, but the timer is owned by the image and destroyed with it, so no
      // tick outlives the image.
      QObject::connect(timer_.get(), &QTimer::timeout, [this] { OnFrameTimer(); });
    }
    timer_->start(period_ms_);
  }
  // The first tick comes at once, as with a due time of 0.
  OnFrameTimer();
  return true;
}

void CSkinImage::OnFrameTimer() {
  if (frames_.empty()) return;
  shown_frame_ = active_frame_;
  // target_ is a QPointer, so a deleted widget makes the tick skip the repaint.
  if (target_) target_->update(target_rect_);
  active_frame_ = next_frame_;
  // With 3 frames, next_frame_ cycles 1, 2, 0, 1, … after the starting 0.
  next_frame_ = (next_frame_ + 1) % static_cast<int>(frames_.size());
}

bool CSkinImage::DrawAnimationFrame(QPainter* painter) const {
  // The bounds check covers -1 before the first tick and a frame list shrunk by Unload.
  if (!painter || shown_frame_ < 0 || shown_frame_ >= static_cast<int>(frames_.size())) return false;
  painter->drawImage(target_rect_, frames_[static_cast<size_t>(shown_frame_)]);
  Drawn(painter, shown_frame_, target_rect_);
  return true;
}

void CSkinImage::StopGifAnimation() {
  // The timer is only stopped, not destroyed, so a later start reuses it and its connection.
  if (timer_) timer_->stop();
  animating_ = false;
}

void CSkinImage::Unload() {
  // Stopping comes first so that no tick runs between clearing the frames and resetting the
  // indices. margins_ is not reset here and stays for the next image.
  StopGifAnimation();
  frames_.clear();
  delays_ms_.clear();
  resource_id_ = 0;
  resource_type_.clear();
  active_frame_ = 0;
  next_frame_ = 0;
  shown_frame_ = -1;
}
