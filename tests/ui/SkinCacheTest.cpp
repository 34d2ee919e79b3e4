/*
 * Tests the skin image cache, a single instance for the whole process. Images are looked up by id
 * and type together, counted per owner, and freed when the count reaches zero. The fixture only
 * makes sure the test application exists before the cache is used. Each test releases what it
 * acquires, so the counts are back to zero for later tests. The last test covers the cache's fonts
 * and its static drawing helpers on a plain image.
 */
#include "ui/kit/CSkinCache.h"

#include <gtest/gtest.h>

#include <QFontInfo>
#include <QImage>
#include <QPainter>

#include "QtTestApp.h"
#include "ui/kit/CSkinImage.h"
#include "ui/skin/SkinCatalog.h"

namespace {

class SkinCacheTest : public testing::Test {
 protected:
  // The QApplication has to exist before any image or font is created.
  void SetUp() override { qn::test::QtTestApp(); }
  // This is the process-wide cache, so any counts left over would carry into later tests.
  CSkinCache& cache_ = CSkinCache::GetInstance();
};

TEST_F(SkinCacheTest, CountsOwnersAndFreesAtZero) {
  CSkinImage* a = cache_.AcquireImage(353, "PNG");
  CSkinImage* b = cache_.AcquireImage(353, "PNG");
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a, b);
  EXPECT_EQ(cache_.GetRefCount(353, "PNG"), 2);
  cache_.ReleaseImage(&a);
  // Release clears the caller's pointer even while other owners keep the image alive.
  EXPECT_EQ(a, nullptr);  // cleared also while others still hold it
  EXPECT_EQ(cache_.GetRefCount(353, "PNG"), 1);
  EXPECT_FALSE(b->IsInvalid());
  cache_.ReleaseImage(&b);
  EXPECT_EQ(b, nullptr);
  EXPECT_EQ(cache_.GetRefCount(353, "PNG"), 0);
  // After the count reached zero, acquiring loads the image again and the count starts over at
  // one.
  CSkinImage* c = cache_.AcquireImage(353, "PNG");
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(cache_.GetRefCount(353, "PNG"), 1);
  cache_.ReleaseImage(&c);
}

TEST_F(SkinCacheTest, IdZeroMissingResourcesAndStrangePointers) {
  // Id 0 and an id with no resource both give null and leave no count behind.
  EXPECT_EQ(cache_.AcquireImage(0, "PNG"), nullptr);
  EXPECT_EQ(cache_.AcquireImage(998, "PNG"), nullptr);
  EXPECT_EQ(cache_.GetRefCount(998, "PNG"), 0);
  CSkinImage* null_image = nullptr;
  cache_.ReleaseImage(&null_image);
  cache_.ReleaseImage(nullptr);
  // A pointer the cache never handed out stays unchanged after release.
  CSkinImage foreign;
  CSkinImage* not_held = &foreign;
  cache_.ReleaseImage(&not_held);
  EXPECT_EQ(not_held, &foreign);
}

// The same id under two types is two images: the key is id and type together.
TEST_F(SkinCacheTest, KeysByIdAndTypeTogether) {
  CSkinImage* gif = cache_.AcquireImage(249, "GIF");
  ASSERT_NE(gif, nullptr);
  EXPECT_EQ(gif->GetFrameCount(), qn::skin::FindSkinEntry(249, "GIF")->frames);
  // Id 249 loads as a GIF but not as a PNG, and the failed lookup leaves the GIF's count at one;
  // id 264 likewise loads as a bitmap but not as a PNG.
  EXPECT_EQ(cache_.AcquireImage(249, "PNG"), nullptr);
  EXPECT_EQ(cache_.GetRefCount(249, "GIF"), 1);
  CSkinImage* png = cache_.AcquireImage(264, "PNG");
  CSkinImage* bmp = cache_.AcquireImage(264, "BITMAP");
  EXPECT_EQ(png, nullptr);
  ASSERT_NE(bmp, nullptr);
  EXPECT_EQ(bmp->GetHeight(), 384);
  cache_.ReleaseImage(&gif);
  cache_.ReleaseImage(&bmp);
}

TEST_F(SkinCacheTest, MarginsAreSharedByAllOwners) {
  CSkinImage* a = cache_.AcquireImage(531, "PNG");
  CSkinImage* b = cache_.AcquireImage(531, "PNG");
  QMargins m(4, 4, 4, 4);
  // Both owners hold the same object, so margins set through one are seen through the other.
  a->SetMargins(&m);
  EXPECT_EQ(b->GetMargins(), m);
  cache_.ReleaseImage(&a);
  cache_.ReleaseImage(&b);
}

TEST_F(SkinCacheTest, FontsAndDrawingOperations) {
  EXPECT_EQ(cache_.NormalFont().pixelSize(), 12);
  EXPECT_EQ(cache_.LargeFont().pixelSize(), 13);
  EXPECT_EQ(cache_.SmallFont().pixelSize(), 11);
  // Each font accessor returns a reference to the same stored font every time.
  EXPECT_EQ(&cache_.NormalFont(), &CSkinCache::GetInstance().NormalFont());

  QImage c(20, 20, QImage::Format_ARGB32);
  c.fill(0xFFFFFFFF);
  {
    QPainter p(&c);
    CSkinCache::FillSolidRect(&p, QRect(0, 0, 10, 10), QColor(0, 0, 255));
    // The 2 px frame covers the outer two pixels of its 10 by 10 square (10 to 11 and 18 to 19),
    // leaving 12 to 17 white.
    CSkinCache::DrawFrame(&p, QRect(10, 10, 10, 10), 2, QColor(255, 0, 0));
    // A rect of zero height draws a horizontal line along y 15, starting at x 0.
    CSkinCache::DrawLine(&p, QRect(0, 15, 8, 0), 1, QColor(0, 255, 0), Qt::SolidLine);
  }
  EXPECT_EQ(c.pixel(9, 9), 0xFF0000FFu);
  EXPECT_EQ(c.pixel(10, 10), 0xFFFF0000u);
  EXPECT_EQ(c.pixel(11, 15), 0xFFFF0000u);
  EXPECT_EQ(c.pixel(19, 19), 0xFFFF0000u);
  EXPECT_EQ(c.pixel(15, 15), 0xFFFFFFFFu);  // inside the frame untouched
  EXPECT_EQ(c.pixel(12, 12), 0xFFFFFFFFu);
  EXPECT_EQ(c.pixel(3, 15), 0xFF00FF00u);
}

}  // namespace
