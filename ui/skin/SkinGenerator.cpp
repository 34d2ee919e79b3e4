// Draws every image of the skin catalog into a folder and writes the Qt
// resource list that embeds them:
//
//   qn_skingen OUTPUT_DIR
//
// makes OUTPUT_DIR/skin.qrc and OUTPUT_DIR/<type>/<id>.png (.gif for
// animations). Runs at build time; needs no display.
#include <stdio.h>

#include <algorithm>
#include <string>

#include <QByteArray>
#include <QColor>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QString>

#include "ui/skin/GifWriter.h"
#include "ui/skin/SkinCatalog.h"

namespace {

using qn::skin::SkinEntry;

QColor Colour(uint32_t rgb) { return QColor::fromRgb(rgb); }

QImage DrawStill(const SkinEntry& e) {
  QImage img(e.width, e.height, QImage::Format_ARGB32);
  img.fill(Qt::transparent);
  QPainter p(&img);
  const QColor fill = Colour(qn::skin::SkinColour(e.id));
  if (e.shape == qn::skin::SkinShape::kPanel) {
    img.fill(fill);
    // Scroll bar pieces are stretched along the bar: a plain fill, no outline.
    const bool outline = std::string(e.type) != "BITMAP";
    if (outline && e.width > 2 && e.height > 2) {
      p.setPen(fill.darker(160));
      p.setBrush(Qt::NoBrush);
      p.drawRect(0, 0, e.width - 1, e.height - 1);
    }
  } else {
    // A flat rounded square inset by one pixel; the centre is always filled.
    p.setRenderHint(QPainter::Antialiasing, false);
    p.setPen(Qt::NoPen);
    p.setBrush(fill);
    const int inset = (e.width > 4 && e.height > 4) ? 1 : 0;
    const qreal radius = std::min(e.width, e.height) / 5.0;
    p.drawRoundedRect(QRectF(inset, inset, e.width - 2 * inset, e.height - 2 * inset), radius, radius);
  }
  p.end();
  return img;
}

// Frame k shows a bar in the colour of frame k over the first frame's ground.
bool WriteGif(const SkinEntry& e, const QString& path) {
  qn::skin::GifAnimation anim;
  anim.width = e.width;
  anim.height = e.height;
  anim.delay_cs = e.delay_cs;
  for (int f = 0; f < e.frames; ++f) anim.palette.push_back(qn::skin::SkinColour(e.id, f));
  const int bar = std::max(1, e.width / e.frames);
  for (int f = 0; f < e.frames; ++f) {
    std::vector<uint8_t> pixels(static_cast<size_t>(e.width) * e.height, 0);
    for (int y = 0; y < e.height; ++y) {
      for (int x = 0; x < e.width; ++x) {
        // The whole frame carries its own colour except a moving bar of the
        // ground colour, so the centre pixel tells the frames apart.
        bool in_bar = f > 0 && x >= ((f - 1) * bar) % e.width && x < ((f - 1) * bar) % e.width + bar &&
                      x != e.width / 2;
        pixels[static_cast<size_t>(y) * e.width + x] = static_cast<uint8_t>(in_bar ? 0 : f);
      }
    }
    anim.frames.push_back(std::move(pixels));
  }
  std::string data;
  if (!qn::skin::EncodeGif(anim, &data)) return false;
  QFile file(path);
  if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) return false;
  return file.write(data.data(), static_cast<qint64>(data.size())) == static_cast<qint64>(data.size());
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: %s OUTPUT_DIR\n", argv[0]);
    return 2;
  }
  const QString out_dir = QString::fromLocal8Bit(argv[1]);
  QString qrc = "<!DOCTYPE RCC>\n<RCC version=\"1.0\">\n<qresource prefix=\"/skin\">\n";
  for (const SkinEntry& e : qn::skin::SkinCatalog()) {
    const QString type = QString::fromLatin1(e.type);
    const bool is_gif = type == "GIF";
    const QString rel = type + "/" + QString::number(e.id) + (is_gif ? ".gif" : ".png");
    if (!QDir().mkpath(out_dir + "/" + type)) {
      fprintf(stderr, "cannot make %s/%s\n", argv[1], e.type);
      return 1;
    }
    const QString path = out_dir + "/" + rel;
    bool ok = is_gif ? WriteGif(e, path) : DrawStill(e).save(path, "PNG");
    if (!ok) {
      fprintf(stderr, "cannot write %s\n", path.toLocal8Bit().constData());
      return 1;
    }
    qrc += "  <file>" + rel + "</file>\n";
  }
  qrc += "</qresource>\n</RCC>\n";
  QFile file(out_dir + "/skin.qrc");
  const QByteArray bytes = qrc.toUtf8();
  if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size()) {
    fprintf(stderr, "cannot write skin.qrc\n");
    return 1;
  }
  return 0;
}
