/*
 * Keeps one process-wide map of skin images, keyed by (resource id, type) and counted by owner,
 * plus three fonts built on first request and three static painting helpers. A control acquires an
 * image, which is loaded on the first request for its key and shared on later ones. It releases
 * the image by pointer, and the entry is freed when its count drops below 1. ReplaceImage is
 * release followed by acquire, so a slot that holds the last reference to the same key gets a
 * freshly loaded image with margins reset.
 */
#include "ui/kit/CSkinCache.h"

#include <QPainter>
#include <QPen>
#include <QRect>
#include <QStringList>

#include "ui/kit/CSkinImage.h"
#include "ui/kit/QoLook.h"

namespace {

// The faces asked for first, then the CJK-capable face the desktop installs;
// fontconfig picks the first one present.
std::unique_ptr<QFont> MakeFont(int pixels) {
  auto font = std::make_unique<QFont>();
  font->setFamilies(QStringList{"Microsoft YaHei", "WenQuanYi Micro Hei", "Noto Sans CJK SC"});
  font->setPixelSize(pixels);
  font->setWeight(QFont::Normal);
  font->setItalic(false);
  font->setUnderline(false);
  return font;
}

}  // namespace

CSkinCache& CSkinCache::GetInstance() {
  static CSkinCache instance;
  return instance;
}

CSkinCache::CSkinCache() = default;

CSkinCache::~CSkinCache() = default;

CSkinImage* CSkinCache::AcquireImage(unsigned id, const QString& type) {
  // Id 0 returns before any lookup, so it never has an entry in the map.
  if (id == 0) return nullptr;
  const Key key(id, type);
  auto it = images_.find(key);
  if (it != images_.end()) {
    ++it->second.count;
    return it->second.image.get();
  }
  auto image = std::make_unique<CSkinImage>();
  // The load happens before images_[key] because operator[] would insert an Entry with a null
  // image that later lookups would hand out.
  if (!image->LoadFromResource(id, type)) return nullptr;
  Entry& entry = images_[key];
  entry.image = std::move(image);
  entry.count = 1;
  return entry.image.get();
}

void CSkinCache::ReleaseImage(CSkinImage** image) {
  if (!image || !*image) return;
  // The map is keyed by (id, type), not by pointer, so finding the owner of *image takes a linear
  // scan.
  for (auto it = images_.begin(); it != images_.end(); ++it) {
    if (it->second.image.get() != *image) continue;
    // Erasing destroys the unique_ptr and frees the image; the loop ends at once because the
    // iterator is no longer valid.
    if (--it->second.count < 1) images_.erase(it);
    *image = nullptr;
    return;
  }
}

CSkinImage* CSkinCache::ReplaceImage(CSkinImage** slot, unsigned id, const QString& type,
                                     const QMargins* margins) {
  // When another owner shares the key (count 2), release lowers the count to 1 and acquire raises
  // it back to 2, so the same image and its margins stay.
  ReleaseImage(slot);
  *slot = AcquireImage(id, type);
  // The margins go onto the shared image, so every owner of the key draws with them.
  if (*slot && margins) (*slot)->SetMargins(margins);
  return *slot;
}

int CSkinCache::GetRefCount(unsigned id, const QString& type) const {
  auto it = images_.find(Key(id, type));
  return it == images_.end() ? 0 : it->second.count;
}

const QFont& CSkinCache::NormalFont() {
  if (!normal_font_) normal_font_ = MakeFont(qolook::kNormalFontPx);
  return *normal_font_;
}

const QFont& CSkinCache::LargeFont() {
  if (!large_font_) large_font_ = MakeFont(qolook::kLargeFontPx);
  return *large_font_;
}

const QFont& CSkinCache::SmallFont() {
  if (!small_font_) small_font_ = MakeFont(qolook::kSmallFontPx);
  return *small_font_;
}

void CSkinCache::FillSolidRect(QPainter* painter, const QRect& rect, const QColor& colour) {
  if (!painter) return;
  painter->save();
  // Source mode writes the colour, alpha included, in place of the pixels already there; save and
  // restore give the caller back its own mode.
  painter->setCompositionMode(QPainter::CompositionMode_Source);
  painter->fillRect(rect, colour);
  painter->restore();
}

void CSkinCache::DrawLine(QPainter* painter, const QRect& from_to, int width, const QColor& colour,
                          Qt::PenStyle style) {
  if (!painter) return;
  painter->save();
  QPen pen(colour);
  pen.setWidth(width);
  pen.setStyle(style);
  pen.setCapStyle(Qt::FlatCap);
  painter->setPen(pen);
  // Antialiasing is off and the cap is flat, so a width-1 line covers whole pixels and stops at
  // its end points.
  painter->setRenderHint(QPainter::Antialiasing, false);
  painter->drawLine(QPoint(from_to.x(), from_to.y()),
                    QPoint(from_to.x() + from_to.width(), from_to.y() + from_to.height()));
  painter->restore();
}

void CSkinCache::DrawFrame(QPainter* painter, const QRect& rect, int width, const QColor& colour) {
  if (!painter || width < 1 || rect.isEmpty()) return;
  // The thickness is clamped to the shorter side: a 10 by 4 rect with width 3 gives w = 3, so the
  // bottom band starts at y + 1 and overlaps the top band.
  const int w = std::min(width, std::min(rect.width(), rect.height()));
  painter->fillRect(QRect(rect.x(), rect.y(), rect.width(), w), colour);
  painter->fillRect(QRect(rect.x(), rect.bottom() - w + 1, rect.width(), w), colour);
  painter->fillRect(QRect(rect.x(), rect.y(), w, rect.height()), colour);
  painter->fillRect(QRect(rect.right() - w + 1, rect.y(), w, rect.height()), colour);
}
