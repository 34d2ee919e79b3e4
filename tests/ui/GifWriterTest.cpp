/*
 * Tests the GIF encoder by building small three-frame indexed animations, encoding them with
 * EncodeGif and reading them back with Qt's own GIF reader. Every pixel and the frame delay are
 * compared against the input. A second test feeds malformed animations one fault at a time and
 * expects each to be refused, with the output string left empty.
 */
#include "ui/skin/GifWriter.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QByteArray>
#include <QImage>
#include <QImageReader>

#include "QtTestApp.h"

namespace qn {
namespace skin {
namespace {

// Builds the palette entries as multiples of 0x102030, cut to 24 bits. Frame f sets pixel i to (i
// + f) % colours, so each frame is shifted by one index; for example, with 2 colours, frame 1
// reads 1, 0, 1, 0 and so on.
GifAnimation ThreeFrames(int w, int h, int colours) {
  GifAnimation a;
  a.width = w;
  a.height = h;
  // The delay of 7 hundredths of a second is what the reader reports as 70 ms.
  a.delay_cs = 7;
  for (int i = 0; i < colours; ++i) a.palette.push_back(0x102030u * static_cast<uint32_t>(i + 1) & 0xFFFFFF);
  for (int f = 0; f < 3; ++f) {
    std::vector<uint8_t> px(static_cast<size_t>(w) * h);
    for (int i = 0; i < w * h; ++i) px[i] = static_cast<uint8_t>((i + f) % colours);
    a.frames.push_back(px);
  }
  return a;
}

// Decodes with Qt's own GIF reader and checks every pixel of every frame and
// the delays. The sizes cross the points where the encoder restarts its code
// table (2 colours: every 2 pixels; 256 colours: every 254).
TEST(GifWriterTest, QtDecodesEveryFrameAndDelay) {
  qn::test::QtTestApp();
  // The 1 x 1 case with a single colour checks the smallest possible image and palette.
  struct Case { int w, h, colours; } cases[] = {{1, 1, 1}, {5, 3, 2}, {18, 4, 4}, {33, 17, 5}, {40, 30, 256}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << " colours " << c.colours);
    GifAnimation a = ThreeFrames(c.w, c.h, c.colours);
    std::string data;
    ASSERT_TRUE(EncodeGif(a, &data));
    QByteArray bytes(data.data(), static_cast<int>(data.size()));
    QBuffer buf(&bytes);
    buf.open(QIODevice::ReadOnly);
    QImageReader reader(&buf, "gif");
    ASSERT_TRUE(reader.supportsAnimation());
    for (int f = 0; f < 3; ++f) {
      QImage img = reader.read();
      ASSERT_FALSE(img.isNull()) << "frame " << f << ": " << reader.errorString().toStdString();
      ASSERT_EQ(img.size(), QSize(c.w, c.h));
      EXPECT_EQ(reader.nextImageDelay(), 70);
      for (int i = 0; i < c.w * c.h; ++i) {
        // The palette holds 24-bit RGB values, so the expected pixel adds full alpha.
        QRgb want = 0xFF000000u | a.palette[a.frames[f][i]];
        ASSERT_EQ(img.pixel(i % c.w, i / c.w), want) << "frame " << f << " pixel " << i;
      }
    }
    // After three frames the reader must find no further image.
    EXPECT_TRUE(reader.read().isNull());
  }
}

TEST(GifWriterTest, RefusesBadInput) {
  GifAnimation good = ThreeFrames(4, 4, 3);
  // The output starts non-empty so that the next check shows a failed encode clears it.
  std::string out = "x";
  GifAnimation a = good;
  a.width = 0;
  EXPECT_FALSE(EncodeGif(a, &out));
  EXPECT_TRUE(out.empty());
  a = good;
  a.palette.clear();
  EXPECT_FALSE(EncodeGif(a, &out));
  a = good;
  // 257 entries is one more than a GIF palette can hold.
  a.palette.resize(257);
  EXPECT_FALSE(EncodeGif(a, &out));
  a = good;
  a.frames.clear();
  EXPECT_FALSE(EncodeGif(a, &out));
  a = good;
  // Frame 1 is one pixel shorter than width times height.
  a.frames[1].pop_back();
  EXPECT_FALSE(EncodeGif(a, &out));
  a = good;
  a.frames[2][5] = 3;  // outside the three colours
  EXPECT_FALSE(EncodeGif(a, &out));
  a = good;
  a.delay_cs = -1;
  EXPECT_FALSE(EncodeGif(a, &out));
  // The good animation still encodes after all the refusals, and it starts with the GIF89a
  // signature.
  EXPECT_TRUE(EncodeGif(good, &out));
  EXPECT_EQ(out.substr(0, 6), "GIF89a");
}

}  // namespace
}  // namespace skin
}  // namespace qn
