/*
 * Checks CSkinImage loading and drawing against real pixels and against a trace of what was drawn.
 * The fixture writes a 9 x 9 PNG grid and small GIF animations into a temporary directory. The
 * tests load them, paint onto white ARGB canvases and compare sampled pixels with the source
 * square expected there. Skin resources are loaded by id and type, and a SkinTrace records missing
 * images and the device rectangles drawn. The GIF tests drive the frame timer by hand and through
 * the event loop to check frame order, period and stopping.
 */
#include "ui/kit/CSkinImage.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>
#include <QTemporaryDir>
#include <QTest>
#include <QWidget>

#include "QtTestApp.h"
#include "SkinTrace.h"
#include "ui/skin/GifWriter.h"
#include "ui/skin/SkinCatalog.h"

namespace {

// A 9 x 9 image whose nine 3 x 3 squares each have their own colour.
const QRgb kPieces[3][3] = {{0xFFFF0000, 0xFF00FF00, 0xFF0000FF},
                            {0xFFFFFF00, 0xFF00FFFF, 0xFFFF00FF},
                            {0xFF800000, 0xFF008000, 0xFF000080}};

class SkinImageTest : public testing::Test {
 protected:
  // The application must exist before any widget or painter is made, and every file the tests load
  // is written into dir_, so an invalid directory ends the test at once.
  void SetUp() override {
    qn::test::QtTestApp();
    ASSERT_TRUE(dir_.isValid());
  }
  // Pixel (x, y) takes the colour of square (y / 3, x / 3); for example (4, 7) lies in row 2,
  // column 1. PNG is lossless, so the reloaded grid keeps the exact colours the probes compare
  // against.
  QString WriteGrid() {
    QImage img(9, 9, QImage::Format_ARGB32);
    for (int y = 0; y < 9; ++y)
      for (int x = 0; x < 9; ++x) img.setPixel(x, y, kPieces[y / 3][x / 3]);
    QString path = dir_.filePath("grid.png");
    EXPECT_TRUE(img.save(path));
    return path;
  }
  // Frame f fills all 16 pixels with palette index f, and palette entry f is 0x100000 * (f + 1).
  // delay_cs counts hundredths of a second, so 10 gives the 100 ms period checked below. The frame
  // count is part of the file name, so several animations can share the directory.
  QString WriteGif(int frames, int delay_cs) {
    qn::skin::GifAnimation a;
    a.width = 4;
    a.height = 4;
    a.delay_cs = delay_cs;
    for (int f = 0; f < frames; ++f) {
      a.palette.push_back(0x100000u * static_cast<uint32_t>(f + 1));
      a.frames.push_back(std::vector<uint8_t>(16, static_cast<uint8_t>(f)));
    }
    std::string data;
    EXPECT_TRUE(qn::skin::EncodeGif(a, &data));
    QString path = dir_.filePath(QString("anim%1.gif").arg(frames));
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(data.data(), static_cast<qint64>(data.size()));
    return path;
  }
  // The opaque colour every pixel of frame f should show; for f = 2 this is 0xFF300000.
  static QRgb FrameColour(int f) { return 0xFF000000u | (0x100000u * static_cast<uint32_t>(f + 1)); }

  // Filled white, so any pixel nothing was drawn on still reads 0xFFFFFFFF.
  static QImage Canvas(int w, int h) {
    QImage c(w, h, QImage::Format_ARGB32);
    c.fill(0xFFFFFFFF);
    return c;
  }
  QTemporaryDir dir_;
};

TEST_F(SkinImageTest, NineGridKeepsCornersAndStretchesEdgesAndCentre) {
  CSkinImage img;
  ASSERT_TRUE(img.LoadFromFile(WriteGrid()));
  QImage c = Canvas(100, 24);
  {
    QPainter p(&c);
    QMargins m(3, 3, 3, 3);
    // With margins set, Draw splits the image into nine pieces instead of stretching it whole.
    img.SetMargins(&m);
    EXPECT_TRUE(img.Draw(&p, QRect(0, 0, 100, 24)));
  }
  // With 3-pixel margins on 100 x 24, columns 0..2 and 97..99 keep the side pieces and 3..96 are
  // stretched; rows 0..2 and 21..23 likewise. So (96, 20) is still centre and (97, 21) is the
  // bottom-right corner.
  struct Probe { int x, y, row, col; } probes[] = {
      {0, 0, 0, 0},   {2, 2, 0, 0},   {3, 0, 0, 1},   {96, 2, 0, 1},  {97, 0, 0, 2},  {99, 2, 0, 2},
      {0, 3, 1, 0},   {2, 20, 1, 0},  {50, 12, 1, 1}, {3, 3, 1, 1},   {96, 20, 1, 1}, {97, 10, 1, 2},
      {0, 21, 2, 0},  {2, 23, 2, 0},  {50, 22, 2, 1}, {99, 23, 2, 2}, {97, 21, 2, 2},
  };
  for (const Probe& pr : probes) {
    EXPECT_EQ(c.pixel(pr.x, pr.y), kPieces[pr.row][pr.col]) << pr.x << "," << pr.y;
  }
}

TEST_F(SkinImageTest, NineGridWithoutMarginsIsAPlainStretch) {
  CSkinImage img;
  ASSERT_TRUE(img.LoadFromFile(WriteGrid()));
  QImage c = Canvas(90, 90);
  {
    QPainter p(&c);
    // With no margins the 9 x 9 image is scaled by 10 in each direction. Each 3 x 3 square then
    // covers 30 x 30, and its centre sits at col * 30 + 15, row * 30 + 15.
    img.Draw(&p, QRect(0, 0, 90, 90));
  }
  for (int row = 0; row < 3; ++row)
    for (int col = 0; col < 3; ++col) EXPECT_EQ(c.pixel(col * 30 + 15, row * 30 + 15), kPieces[row][col]);
}

TEST_F(SkinImageTest, NarrowDestinationSkipsMiddleColumnButKeepsCornersAndSides) {
  CSkinImage img;
  ASSERT_TRUE(img.LoadFromFile(WriteGrid()));
  QImage c = Canvas(5, 20);
  {
    QPainter p(&c);
    // A width of 5 is less than the 3 + 3 of the side margins, so no middle column remains. The
    // height of 20 still leaves 14 middle rows.
    img.DrawNineGrid(&p, 0, 0, 5, 20, 3, 3, 3, 3);
  }
  // Left pieces at x 0..2, right pieces at x 2..4 (drawn later, overlapping).
  EXPECT_EQ(c.pixel(0, 0), kPieces[0][0]);
  EXPECT_EQ(c.pixel(4, 0), kPieces[0][2]);
  EXPECT_EQ(c.pixel(0, 10), kPieces[1][0]);
  EXPECT_EQ(c.pixel(4, 10), kPieces[1][2]);
  EXPECT_EQ(c.pixel(4, 19), kPieces[2][2]);
  // No centre colour anywhere.
  for (int y = 0; y < 20; ++y)
    for (int x = 0; x < 5; ++x) EXPECT_NE(c.pixel(x, y), kPieces[1][1]);
}

TEST_F(SkinImageTest, PartSectionAtAndEmptyImage) {
  CSkinImage img;
  ASSERT_TRUE(img.LoadFromFile(WriteGrid()));
  QImage c = Canvas(40, 40);
  {
    QPainter p(&c);
    // Copies the 3 x 3 section at source (6, 3) to (10, 10) unscaled, so only 10..12 carry it and
    // (13, 13) stays white.
    EXPECT_TRUE(img.DrawSection(&p, 10, 10, 3, 3, 6, 3));  // the middle-right square, unscaled
    // Scales the source section (3, 6, 3, 3) into 12 x 12 at (20, 20), so 20..31 carry that
    // square.
    EXPECT_TRUE(img.DrawPart(&p, 20, 20, 12, 12, 3, 6, 3, 3, false));  // bottom-middle, scaled
    // Draws at natural size, so (38, 8) is the image's pixel (8, 8) placed at x 30.
    EXPECT_TRUE(img.DrawAt(&p, 30, 0));
  }
  EXPECT_EQ(c.pixel(10, 10), kPieces[1][2]);
  EXPECT_EQ(c.pixel(12, 12), kPieces[1][2]);
  EXPECT_EQ(c.pixel(13, 13), 0xFFFFFFFFu);
  EXPECT_EQ(c.pixel(20, 20), kPieces[2][1]);
  EXPECT_EQ(c.pixel(31, 31), kPieces[2][1]);
  EXPECT_EQ(c.pixel(38, 8), kPieces[2][2]);

  // An empty image makes the single-piece draws return false, yet Draw and DrawNineGrid still
  // return true, so their result cannot reveal a missing image.
  CSkinImage empty;
  EXPECT_TRUE(empty.IsInvalid());
  EXPECT_EQ(empty.GetWidth(), 0);
  QPainter p(&c);
  EXPECT_FALSE(empty.DrawAt(&p, 0, 0));
  EXPECT_FALSE(empty.DrawStretched(&p, QRect(0, 0, 5, 5)));
  EXPECT_FALSE(empty.DrawPart(&p, 0, 0, 5, 5, 0, 0, 1, 1, true));
  EXPECT_FALSE(empty.DrawSection(&p, 0, 0, 5, 5, 0, 0));
  EXPECT_TRUE(empty.Draw(&p, QRect(0, 0, 5, 5)));
  EXPECT_TRUE(empty.DrawNineGrid(&p, 0, 0, 5, 5, 1, 1, 1, 1));
}

TEST_F(SkinImageTest, LoadsSkinResourcesOnceAndRefusesMissingOnes) {
  CSkinImage img;
  ASSERT_TRUE(img.LoadFromResource(458, "PNG"));
  EXPECT_EQ(img.GetHeight(), 34);
  EXPECT_EQ(img.GetResourceId(), 458u);
  EXPECT_EQ(img.GetResourceType(), "PNG");
  // Loaded at most once: a second load keeps the first image.
  EXPECT_FALSE(img.LoadFromResource(354, "PNG"));
  EXPECT_EQ(img.GetResourceId(), 458u);
  EXPECT_EQ(img.GetHeight(), 34);
  // Unload clears the resource id as well as the image, which lets the next LoadFromResource
  // succeed.
  img.Unload();
  EXPECT_TRUE(img.IsInvalid());
  EXPECT_EQ(img.GetResourceId(), 0u);
  EXPECT_TRUE(img.LoadFromResource(354, "PNG"));
  EXPECT_EQ(img.GetResourceId(), 354u);

  CSkinImage missing;
  EXPECT_FALSE(missing.LoadFromResource(999, "PNG"));
  // The type is part of the key: 458 exists as PNG, but not as GIF.
  EXPECT_FALSE(missing.LoadFromResource(458, "GIF"));
  EXPECT_TRUE(missing.IsInvalid());
  CSkinImage bitmap;
  // An empty type loads a BITMAP resource and reports that type afterwards.
  EXPECT_TRUE(bitmap.LoadFromResource(264, QString()));  // no type: a BITMAP resource
  EXPECT_EQ(bitmap.GetHeight(), 384);
  EXPECT_EQ(bitmap.GetResourceType(), "BITMAP");
}

// A watcher hears of each skin image asked for that the skin lacks (not of a
// load refused because an image is held), and of each drawing, once, at the
// place it lands on the device.
TEST_F(SkinImageTest, WatcherHearsOfMissingImagesAndOfEveryDrawing) {
  qn::test::SkinTrace trace;
  CSkinImage img;
  EXPECT_FALSE(img.LoadFromResource(999, "PNG"));
  ASSERT_TRUE(img.LoadFromResource(458, "PNG"));
  EXPECT_FALSE(img.LoadFromResource(998, "PNG"));
  EXPECT_EQ(trace.missing(), (std::set<std::pair<unsigned, QString>>{{999u, "PNG"}}));
  CSkinImage file;
  ASSERT_TRUE(file.LoadFromFile(WriteGrid()));
  QImage c = Canvas(100, 100);
  {
    QPainter p(&c);
    // Recorded rects are in device coordinates. With the painter moved by (10, 5), DrawAt(1, 2) is
    // logged at (11, 7) and the stretch at (3, 3) at (13, 8).
    p.translate(10, 5);
    img.DrawAt(&p, 1, 2);
    // The nine-grid is recorded as one drawing covering its whole target, not as nine pieces.
    img.DrawNineGrid(&p, QRect(0, 0, 50, 40), QMargins(2, 2, 2, 2));
    file.DrawStretched(&p, QRect(3, 3, 9, 9));
  }
  const auto& d = trace.drawings();
  ASSERT_EQ(d.size(), 3u);
  EXPECT_EQ(d[0].id, 458u);
  EXPECT_EQ(d[0].type, "PNG");
  EXPECT_EQ(d[0].device, &c);
  EXPECT_EQ(d[0].rect, QRect(11, 7, img.GetWidth(), img.GetHeight()));
  EXPECT_EQ(d[1].rect, QRect(10, 5, 50, 40));
  EXPECT_EQ(d[2].id, 0u);  // not from the skin
  EXPECT_EQ(d[2].rect, QRect(13, 8, 9, 9));
}

// Frame order: 0 for the first two ticks, then 1, 2, 0, 1, ...; the period
// is the first frame's delay.
TEST_F(SkinImageTest, GifPlaysFramesInOrderAtItsOwnDelay) {
  CSkinImage gif;
  ASSERT_TRUE(gif.LoadFromFile(WriteGif(3, 10)));
  EXPECT_EQ(gif.GetFrameCount(), 3);
  QWidget target;
  target.resize(20, 20);
  ASSERT_TRUE(gif.StartGifAnimation(&target, QRect(0, 0, 8, 8)));
  EXPECT_TRUE(gif.IsAnimating());
  // The period is the first frame's delay times 10 ms: 10 hundredths give 100.
  EXPECT_EQ(gif.GetFramePeriod(), 100);
  // The start made the first tick.
  std::vector<int> shown{gif.GetShownFrame()};
  for (int i = 0; i < 6; ++i) {
    gif.OnFrameTimer();
    shown.push_back(gif.GetShownFrame());
  }
  EXPECT_EQ(shown, (std::vector<int>{0, 0, 1, 2, 0, 1, 2}));
  QImage c = Canvas(10, 10);
  {
    QPainter p(&c);
    // After six ticks frame 2 is shown. The 8 x 8 target at the origin carries FrameColour(2),
    // while (9, 9) lies outside it and stays white.
    EXPECT_TRUE(gif.DrawAnimationFrame(&p));
  }
  EXPECT_EQ(c.pixel(4, 4), FrameColour(2));
  EXPECT_EQ(c.pixel(9, 9), 0xFFFFFFFFu);

  // A second start moves the rectangle without restarting.
  EXPECT_TRUE(gif.StartGifAnimation(&target, QRect(2, 2, 8, 8)));
  EXPECT_EQ(gif.GetTargetRect(), QRect(2, 2, 8, 8));
  EXPECT_EQ(gif.GetShownFrame(), 2);
  gif.StopGifAnimation();
  EXPECT_FALSE(gif.IsAnimating());
}

TEST_F(SkinImageTest, GifTimerAdvancesOnTheEventLoop) {
  CSkinImage gif;
  ASSERT_TRUE(gif.LoadFromFile(WriteGif(3, 2)));  // 20 ms
  QWidget target;
  ASSERT_TRUE(gif.StartGifAnimation(&target, QRect(0, 0, 4, 4)));
  EXPECT_EQ(gif.GetFramePeriod(), 20);
  // No tick is called by hand here, so reaching frame 2 takes three firings of the real timer
  // (start shows 0, then 0, 1, 2). The 2 s limit leaves room for a slow machine.
  EXPECT_TRUE(QTest::qWaitFor([&] { return gif.GetShownFrame() == 2; }, 2000));
  gif.StopGifAnimation();
  const int frame = gif.GetShownFrame();
  // 60 ms is three 20 ms periods, enough for any timer still running to move the frame.
  QTest::qWait(60);
  EXPECT_EQ(gif.GetShownFrame(), frame);
}

TEST_F(SkinImageTest, StillImagesDoNotAnimate) {
  CSkinImage still;
  ASSERT_TRUE(still.LoadFromFile(WriteGif(1, 10)));
  QWidget target;
  // A single frame has nothing to play, so the start is refused and no timer runs.
  EXPECT_FALSE(still.StartGifAnimation(&target, QRect(0, 0, 4, 4)));
  EXPECT_FALSE(still.IsAnimating());

  // The skin's own animations play, at the pace the catalog gives them.
  const qn::skin::SkinEntry* entry = qn::skin::FindSkinEntry(511, "GIF");
  ASSERT_NE(entry, nullptr);
  CSkinImage busy;
  ASSERT_TRUE(busy.LoadFromResource(511, "GIF"));
  EXPECT_EQ(busy.GetFrameCount(), entry->frames);
  EXPECT_TRUE(busy.StartGifAnimation(&target, QRect(0, 0, 18, 4)));
  EXPECT_EQ(busy.GetFramePeriod(), entry->delay_cs * 10);
}

}  // namespace
