#include "ui/skin/SkinResources.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QImageReader>
#include <QString>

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

}  // namespace
}  // namespace skin
}  // namespace qn
