#include "ui/skin/SkinResources.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>

#include <set>
#include <utility>

#include "QtTestApp.h"
#include "ui/skin/SkinCatalog.h"

namespace qn {
namespace skin {
namespace {

// Every image of the catalog is embedded at its size with something drawn
// in it; animations carry their frames and delay.
TEST(SkinResourcesTest, EveryCatalogImageIsEmbeddedAtItsSize) {
  qn::test::QtTestApp();
  InitSkinResources();
  std::set<std::pair<unsigned, std::string>> seen;
  for (const SkinEntry& e : SkinCatalog()) {
    SCOPED_TRACE(testing::Message() << e.type << " " << e.id);
    EXPECT_TRUE(seen.insert({e.id, e.type}).second) << "listed twice";
    QImageReader reader(QString::fromStdString(SkinResourcePath(e.id, e.type)));
    QImage img = reader.read();
    ASSERT_FALSE(img.isNull()) << reader.errorString().toStdString();
    EXPECT_EQ(img.size(), QSize(e.width, e.height));
    bool drawn = false;
    for (int y = 0; y < img.height() && !drawn; ++y) {
      for (int x = 0; x < img.width() && !drawn; ++x) drawn = qAlpha(img.pixel(x, y)) != 0;
    }
    EXPECT_TRUE(drawn) << "nothing drawn";
    if (std::string(e.type) == "GIF") {
      EXPECT_EQ(reader.imageCount(), e.frames);
      EXPECT_EQ(reader.nextImageDelay(), e.delay_cs * 10);
    }
  }
  // The ids the dialog base, the buttons, the message box and the scroll bars
  // stand on are there.
  for (unsigned id : {458u, 344u, 324u, 212u, 497u, 354u, 340u, 316u, 532u, 531u, 528u, 525u}) {
    EXPECT_NE(FindSkinEntry(id, "PNG"), nullptr) << id;
  }
  EXPECT_NE(FindSkinEntry(249, "GIF"), nullptr);
  EXPECT_NE(FindSkinEntry(511, "GIF"), nullptr);
  EXPECT_EQ(FindSkinEntry(249, "PNG"), nullptr);
  EXPECT_NE(FindSkinEntry(128, "ICON"), nullptr);
}

QImage Load(unsigned id, const char* type = "PNG") {
  InitSkinResources();
  return QImage(QString::fromStdString(SkinResourcePath(id, type))).convertToFormat(QImage::Format_ARGB32);
}

// The states of one control look different from each other, and the frames
// of an animation move.
TEST(SkinResourcesTest, StatesOfAControlAndFramesOfAnAnimationDiffer) {
  qn::test::QtTestApp();
  const std::vector<std::vector<unsigned>> families = {
      {354, 353, 355, 357},  // push button: normal, hover, pressed, disabled
      {340, 339, 342, 341},  // check box: unchecked, hover, checked, checked hover
      {336, 335, 338, 337},  // radio button
      {208, 209, 210},       // minimise: normal, hover, pressed
      {212, 213, 214},       // small close button
      {497, 521, 498},       // standard close button
      {432, 431, 433},       // the pages' add button
      {503, 502},            // the first-run window's Next
      {440, 442, 441},       // tool-menu button
      {316, 315},            // edit border and its hover
      {247, 248},            // list row hover and selection
      {380, 381},            // selected and hovered tab
      {430, 538},            // the two tabs' faces
      {462, 463},            // progress track and fill
      {461, 460},            // upload and download arrows
      {531, 530, 529},       // scroll thumb
  };
  for (const auto& family : families) {
    for (size_t i = 0; i < family.size(); ++i) {
      for (size_t j = i + 1; j < family.size(); ++j) {
        EXPECT_NE(Load(family[i]), Load(family[j])) << family[i] << " looks like " << family[j];
      }
    }
  }
  // A checked box differs from an unchecked one at its centre, where the
  // tick or the dot is.
  for (auto pair : {std::make_pair(340u, 342u), std::make_pair(336u, 338u)}) {
    EXPECT_NE(Load(pair.first).pixel(7, 7), Load(pair.second).pixel(7, 7)) << pair.first;
  }
  QImageReader reader(QString::fromStdString(SkinResourcePath(249, "GIF")));
  const QImage first = reader.read();
  const QImage second = reader.read();
  EXPECT_NE(first, second);
}

// The pages' add button, the first-run Next and the tabs carry their label:
// a text colour stands across the middle of the image (the control itself
// draws no caption).
TEST(SkinResourcesTest, ButtonsWithoutCaptionCarryTheirLabel) {
  qn::test::QtTestApp();
  for (unsigned id : {432u, 503u, 430u, 538u}) {
    const QImage img = Load(id);
    int white = 0;
    for (int x = 0; x < img.width(); ++x) {
      for (int y = 0; y < img.height(); ++y) {
        const QRgb c = img.pixel(x, y);
        if (qAlpha(c) == 255 && qRed(c) > 240 && qGreen(c) > 240 && qBlue(c) > 240) ++white;
      }
    }
    EXPECT_GT(white, 30) << id;
  }
}

// The generator refuses to make a skin without its icon theme, or when the
// theme lacks an icon the catalog names, and says why.
TEST(SkinResourcesTest, GeneratorFailsWithoutTheIconsItNames) {
  QTemporaryDir out, theme;
  ASSERT_TRUE(out.isValid() && theme.isValid());
  QProcess gen;
  gen.start(QStringLiteral(QN_SKINGEN), {out.path(), theme.path() + "/missing"});
  ASSERT_TRUE(gen.waitForFinished(60000));
  EXPECT_NE(gen.exitCode(), 0);
  EXPECT_TRUE(gen.readAllStandardError().contains("install papirus-icon-theme"));

  QFile index(theme.path() + "/index.theme");
  ASSERT_TRUE(index.open(QIODevice::WriteOnly));
  index.write("[Icon Theme]\nName=Empty\n");
  index.close();
  gen.start(QStringLiteral(QN_SKINGEN), {out.path(), theme.path()});
  ASSERT_TRUE(gen.waitForFinished(60000));
  EXPECT_NE(gen.exitCode(), 0);
  const QByteArray err = gen.readAllStandardError();
  EXPECT_TRUE(err.contains("not found in the icon theme")) << err.toStdString();
  EXPECT_FALSE(QFile::exists(out.path() + "/skin.qrc"));
}

}  // namespace
}  // namespace skin
}  // namespace qn
