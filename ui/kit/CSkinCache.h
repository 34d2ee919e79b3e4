// The process-wide owner of the interface's three fonts and of the shared
// skin images, and three small drawing operations.
//
// Images are shared by (resource id, resource type): every control that asks
// for the same pair gets the same CSkinImage, with a count of its owners. The
// count is 1 after the first acquisition and one more for each further one;
// ReleaseImage lowers it and frees the image when it falls below 1. Nine-grid
// margins stored into a shared image (SetMargins) apply to all its owners.
//
// The fonts are made on first use: normal 12 px, large 13 px, small 11 px,
// regular weight, a CJK-capable face.
//
// Use on the user-interface thread only (after the QApplication exists).
#ifndef QN_UI_KIT_C_SKIN_CACHE_H_
#define QN_UI_KIT_C_SKIN_CACHE_H_

#include <map>
#include <memory>
#include <utility>

#include <QColor>
#include <QFont>
#include <QMargins>
#include <QString>

class CSkinImage;
class QPainter;
class QRect;

class CSkinCache {
 public:
  // The one instance, made on the first call and destroyed at exit.
  static CSkinCache& GetInstance();

  // The shared image of (id, type) with its count raised, or a newly loaded
  // one with count 1; null for id 0 or when the resource cannot be loaded
  // (nothing is then kept, so a later call tries again).
  CSkinImage* AcquireImage(unsigned id, const QString& type);
  // Lowers the count of the entry holding *image and frees it at 0, then sets
  // *image to null. A null pointer, or one the cache does not hold, changes
  // nothing (the pointer keeps its value in the second case).
  void ReleaseImage(CSkinImage** image);
  // What every image setter of the controls does: releases *slot, acquires
  // (id, type) into it (null for id 0 or a missing image) and gives the new
  // image |margins| when they are not null. Returns *slot.
  CSkinImage* ReplaceImage(CSkinImage** slot, unsigned id, const QString& type,
                           const QMargins* margins);
  // The owners of (id, type); 0 when it is not held.
  int GetRefCount(unsigned id, const QString& type) const;

  const QFont& NormalFont();
  const QFont& LargeFont();
  const QFont& SmallFont();

  // Fills |rect| with |colour| (opaque, no blending).
  static void FillSolidRect(QPainter* painter, const QRect& rect, const QColor& colour);
  // A line from rect's top-left corner (left, top) to (right, bottom) where
  // right and bottom are the rectangle's x + width and y + height.
  static void DrawLine(QPainter* painter, const QRect& from_to, int width, const QColor& colour,
                       Qt::PenStyle style);
  // Outlines |rect| with a frame |width| pixels thick drawn inside it.
  static void DrawFrame(QPainter* painter, const QRect& rect, int width, const QColor& colour);

 private:
  CSkinCache();
  ~CSkinCache();
  CSkinCache(const CSkinCache&) = delete;
  CSkinCache& operator=(const CSkinCache&) = delete;

  struct Entry {
    std::unique_ptr<CSkinImage> image;
    int count = 0;
  };
  using Key = std::pair<unsigned, QString>;

  std::map<Key, Entry> images_;
  std::unique_ptr<QFont> normal_font_;
  std::unique_ptr<QFont> large_font_;
  std::unique_ptr<QFont> small_font_;
};

#endif  // QN_UI_KIT_C_SKIN_CACHE_H_
