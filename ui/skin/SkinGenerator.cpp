// Draws every image of the skin catalog into a folder and writes the Qt
// resource list that embeds them:
//
//   qn_skingen OUTPUT_DIR ICON_THEME_DIR
//
// makes OUTPUT_DIR/skin.qrc and OUTPUT_DIR/<type>/<id>.png (.gif for
// animations). Icons are rendered from the SVG files of the icon theme in
// ICON_THEME_DIR; an icon the catalog names that the theme lacks fails the
// run. Runs at build time on Qt's offscreen platform; needs no display.
#include <stdio.h>
#include <stdlib.h>

#include <algorithm>
#include <cmath>
#include <string>

#include <QByteArray>
#include <QColor>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFont>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <QString>
#include <QSvgRenderer>

#include "ui/skin/GifWriter.h"
#include "ui/skin/SkinCatalog.h"

namespace {

using qn::skin::SkinArt;
using qn::skin::SkinEntry;
using qn::skin::SkinGlyph;
using qn::skin::SkinState;

// The palette.
const QColor kAccent(0x14, 0x8A, 0xF0);       // message box border; selected and accent states
const QColor kAccentLight(0x3F, 0xA2, 0xF6);  // top of the bands, hovered accent
const QColor kAccentDark(0x0E, 0x6F, 0xC6);   // pressed accent
const QColor kBandLine(0x10, 0x78, 0xD6);     // bottom line of a band
const QColor kDeepTop(0x16, 0x48, 0x80);      // first-run background
const QColor kDeepBottom(0x0C, 0x2A, 0x4C);
const QColor kFieldBorder(0xB4, 0xC2, 0xD0);  // edits, boxes, buttons at rest
const QColor kButtonBorder(0xA3, 0xB3, 0xC4);
const QColor kButtonTop(0xFF, 0xFF, 0xFF);
const QColor kButtonBottom(0xEE, 0xF2, 0xF6);
const QColor kHoverTop(0xF2, 0xF8, 0xFF);
const QColor kHoverBottom(0xDD, 0xEE, 0xFD);
const QColor kPressedFill(0xC9, 0xE2, 0xFA);
const QColor kDisabledFill(0xF1, 0xF2, 0xF4);
const QColor kDisabledBorder(0xD3, 0xD8, 0xDE);
const QColor kRowHover(0xEF, 0xF6, 0xFE);     // list row under the pointer
const QColor kRowHoverLine(0xD4, 0xE8, 0xFB);
const QColor kRowSelected(0xD5, 0xE9, 0xF2);  // the menu's hover band
const QColor kRowSelectedLine(0xA6, 0xD0, 0xF3);
const QColor kTrack(0xE4, 0xE9, 0xEF);
const QColor kThumb(0xC2, 0xCC, 0xD7);
const QColor kThumbHover(0xA7, 0xB4, 0xC2);
const QColor kThumbPressed(0x86, 0x97, 0xA9);
const QColor kSlate(0x4A, 0x58, 0x68);
const QColor kCloseHover(0xE0, 0x45, 0x3A);
const QColor kClosePressed(0xB8, 0x32, 0x29);
const QColor kPanel(0xF3, 0xF8, 0xFD);        // pictures' soft ground
const QColor kSecondaryText(0x66, 0x66, 0x66);

// Set once in main, after the theme folder has been checked for index.theme and before any entry
// is drawn; FindIconFile builds every icon path from it.
QString g_theme_dir;

// Prints the message and exits with status 1, so one bad entry, missing icon or failed write stops
// the build instead of leaving a partial skin; callers rely on it never returning.
[[noreturn]] void Fail(const QString& message) {
  fprintf(stderr, "qn_skingen: %s\n", message.toLocal8Bit().constData());
  exit(1);
}

// Turns a catalog tint written as 0xRRGGBB into an opaque colour; QColor ignores the top byte
// here, so the alpha is always 255.
QColor Rgb(uint32_t rgb) { return QColor::fromRgb(rgb); }

// Every still image starts fully transparent in premultiplied ARGB, so painters cover only what
// they draw and the PNG keeps the rest see-through.
QImage Blank(int w, int h) {
  QImage img(w, h, QImage::Format_ARGB32_Premultiplied);
  img.fill(Qt::transparent);
  return img;
}

// The family list is a fallback order tried in turn. Pixel sizes rather than point sizes keep text
// the same size whatever resolution the offscreen platform reports.
QFont LabelFont(int pixels, bool bold) {
  QFont f;
  f.setFamilies(QStringList{"Microsoft YaHei", "WenQuanYi Micro Hei", "Noto Sans CJK SC", "DejaVu Sans"});
  f.setPixelSize(pixels);
  f.setWeight(bold ? QFont::DemiBold : QFont::Normal);
  f.setHintingPreference(QFont::PreferFullHinting);
  return f;
}

// ---------------------------------------------------------------- icons ---

// The SVG file of a theme icon named "context/name" (the size folder nearest
// above |pixels| first) or "symbolic/context/name-symbolic".
QString FindIconFile(const QString& name, int pixels) {
  // One-colour icons have no size folder: the path is
  // ICON_THEME_DIR/symbolic/context/name-symbolic.svg, or an empty string when that file is
  // absent.
  if (name.startsWith(QLatin1String("symbolic/"))) {
    const QString path = g_theme_dir + "/" + name + ".svg";
    return QFileInfo::exists(path) ? path : QString();
  }
  // Search order: every folder at least |pixels| big, smallest first, then the smaller ones,
  // largest first. For 30 pixels that is 32, 48, 64, 96, 128, 24, 22, 16, so the smallest larger
  // drawing is preferred over scaling up a smaller one.
  const int sizes[] = {16, 22, 24, 32, 48, 64, 96, 128};
  std::vector<int> order;
  for (int s : sizes) {
    if (s >= pixels) order.push_back(s);
  }
  for (int i = static_cast<int>(std::size(sizes)) - 1; i >= 0; --i) {
    if (sizes[i] < pixels) order.push_back(sizes[i]);
  }
  for (int s : order) {
    // A path such as THEME/32x32/context/name.svg; the first one that exists wins, and an empty
    // string means no size has the icon.
    const QString path = QStringLiteral("%1/%2x%2/%3.svg").arg(g_theme_dir).arg(s).arg(name);
    if (QFileInfo::exists(path)) return path;
  }
  return QString();
}

// A theme icon rendered into a |pixels| square; a non-zero tint paints its
// shape in that one colour; disabled icons are greyed and faded.
QImage ThemeIcon(const char* name, int pixels, uint32_t tint, bool disabled) {
  const QString file = FindIconFile(QString::fromLatin1(name), pixels);
  // A missing icon stops the run here, never falling back to a blank image.
  if (file.isEmpty()) {
    Fail(QStringLiteral("icon \"%1\" not found in the icon theme at %2 (install papirus-icon-theme: "
                        "scripts/install-deps.sh)")
             .arg(QLatin1String(name), g_theme_dir));
  }
  QSvgRenderer svg(file);
  if (!svg.isValid()) Fail(QStringLiteral("cannot read the icon %1").arg(file));
  // The renderer scales the SVG to fill the whole square, whichever size folder it came from.
  QImage img = Blank(pixels, pixels);
  QPainter p(&img);
  p.setRenderHint(QPainter::Antialiasing);
  p.setRenderHint(QPainter::SmoothPixmapTransform);
  svg.render(&p, QRectF(0, 0, pixels, pixels));
  // SourceIn keeps each pixel's coverage and replaces its colour, giving a one-colour silhouette.
  // Because 0 means keep the theme's colours, pure black can never be asked for as a tint.
  if (tint != 0) {
    p.setCompositionMode(QPainter::CompositionMode_SourceIn);
    p.fillRect(img.rect(), Rgb(tint));
  }
  p.end();
  // Disabled icons: channels are premultiplied, so each must stay at or below the alpha. The alpha
  // drops to 45% and the grey is clamped to it. An opaque white pixel gives faded 114 and min(114,
  // 132) = 114, so white at 45%. An opaque black pixel gives min(114, 18) = 18, a dark grey,
  // because the 40 term lifts black.
  if (disabled) {
    for (int y = 0; y < img.height(); ++y) {
      // Each scanline of this format is a run of 32-bit QRgb values, one per pixel, edited in
      // place.
      auto* line = reinterpret_cast<QRgb*>(img.scanLine(y));
      for (int x = 0; x < img.width(); ++x) {
        const QRgb c = line[x];
        const int a = qAlpha(c);
        const int grey = (qRed(c) * 11 + qGreen(c) * 16 + qBlue(c) * 5) / 32;
        const int faded = a * 45 / 100;
        const int g = std::min(faded, (grey + 40 * a / 255) * 45 / 100);
        line[x] = qRgba(g, g, g, faded);
      }
    }
  }
  return img;
}

// ---------------------------------------------------------------- shapes --

QPainterPath Rounded(const QRectF& r, qreal radius) {
  QPainterPath path;
  path.addRoundedRect(r, radius, radius);
  return path;
}

// Fills |r| with |top| at its top edge fading to |bottom| at its bottom edge.
void VerticalGradient(QPainter* p, const QRectF& r, const QColor& top, const QColor& bottom) {
  QLinearGradient g(r.topLeft(), r.bottomLeft());
  g.setColorAt(0, top);
  g.setColorAt(1, bottom);
  p->fillRect(r, g);
}

// Glyphs are drawn with round caps in |colour| inside |r|.
void DrawGlyph(QPainter* p, SkinGlyph glyph, const QRectF& r, const QColor& colour, qreal pen) {
  p->save();
  p->setRenderHint(QPainter::Antialiasing);
  QPen line(colour, pen, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
  p->setPen(line);
  p->setBrush(Qt::NoBrush);
  const qreal l = r.left(), t = r.top(), w = r.width(), h = r.height();
  const QPointF c = r.center();
  switch (glyph) {
    case SkinGlyph::kMinimise:
      p->drawLine(QPointF(l, c.y()), QPointF(l + w, c.y()));
      break;
    case SkinGlyph::kClose:
      // Two diagonals, each running corner to corner of |r|.
      p->drawLine(QPointF(l, t), QPointF(l + w, t + h));
      p->drawLine(QPointF(l + w, t), QPointF(l, t + h));
      break;
    case SkinGlyph::kUp:
    case SkinGlyph::kDown: {
      // A filled arrow: head and shaft.
      p->setPen(Qt::NoPen);
      p->setBrush(colour);
      const bool up = glyph == SkinGlyph::kUp;
      // The head takes 55% of the height and the shaft is 36% of the width, centred. For a 10 x 10
      // up arrow the tip is at t, the head's base at t + 5.5, and the shaft runs from x = c - 1.8
      // to c + 1.8 down to t + 10.
      const qreal head = h * 0.55;
      QPainterPath a;
      const qreal tip = up ? t : t + h;
      const qreal base = up ? t + head : t + h - head;
      a.moveTo(c.x(), tip);
      a.lineTo(l + w, base);
      a.lineTo(c.x() + w * 0.18, base);
      a.lineTo(c.x() + w * 0.18, up ? t + h : t);
      a.lineTo(c.x() - w * 0.18, up ? t + h : t);
      a.lineTo(c.x() - w * 0.18, base);
      a.lineTo(l, base);
      a.closeSubpath();
      p->drawPath(a);
      break;
    }
    case SkinGlyph::kLeft:
    case SkinGlyph::kRight: {
      const bool right = glyph == SkinGlyph::kRight;
      QPolygonF tri;
      // Filled triangle: the base lies on the edge opposite the pointing side, the point at the
      // middle of the other edge.
      tri << QPointF(right ? l : l + w, t) << QPointF(right ? l + w : l, c.y())
          << QPointF(right ? l : l + w, t + h);
      p->setPen(Qt::NoPen);
      p->setBrush(colour);
      p->drawPolygon(tri);
      break;
    }
    case SkinGlyph::kChevronDown: {
      QPolygonF v;
      // An open V across the full width, its point at the bottom centre; the pen's round caps and
      // joins soften the ends.
      v << QPointF(l, t) << QPointF(c.x(), t + h) << QPointF(l + w, t);
      p->drawPolyline(v);
      break;
    }
    case SkinGlyph::kChevronRight: {
      QPolygonF v;
      v << QPointF(l, t) << QPointF(l + w, c.y()) << QPointF(l, t + h);
      p->drawPolyline(v);
      break;
    }
    case SkinGlyph::kDot:
      p->setPen(Qt::NoPen);
      p->setBrush(colour);
      p->drawEllipse(r);
      break;
    case SkinGlyph::kTick: {
      QPolygonF v;
      // Tick: from 55% down the left edge to a low point 38% across and 90% down, then up to the
      // right edge 10% from the top.
      v << QPointF(l, t + h * 0.55) << QPointF(l + w * 0.38, t + h * 0.9) << QPointF(l + w, t + h * 0.1);
      p->drawPolyline(v);
      break;
    }
    default:
      break;
  }
  p->restore();
}

// -------------------------------------------------------------- painters --

QImage DrawBand(const SkinEntry& e, bool deep) {
  // Plain bands put a one-pixel darker line on their last row; the deep first-run band has no
  // line.
  QImage img = Blank(e.width, e.height);
  QPainter p(&img);
  if (deep) {
    VerticalGradient(&p, img.rect(), kDeepTop, kDeepBottom);
  } else {
    VerticalGradient(&p, img.rect(), kAccentLight, kAccent);
    p.fillRect(QRect(0, e.height - 1, e.width, 1), kBandLine);
  }
  return img;
}

// The light button family; the control draws its caption over it.
QImage DrawPushButton(const SkinEntry& e) {
  QImage img = Blank(e.width, e.height);
  QPainter p(&img);
  p.setRenderHint(QPainter::Antialiasing);
  // A half-pixel inset puts the 1 px border on whole pixels, so it is crisp and touches the
  // image's edge.
  const QRectF r(0.5, 0.5, e.width - 1, e.height - 1);
  // Resting colours; kNormal, kFocus and any other state keep them unless a case below replaces
  // them.
  QColor top = kButtonTop, bottom = kButtonBottom, border = kButtonBorder;
  switch (e.state) {
    case SkinState::kHover:
      top = kHoverTop, bottom = kHoverBottom, border = kAccent;
      break;
    case SkinState::kPressed:
      // lighter(104) makes the bottom 4% lighter than the top, a nearly flat pressed fill.
      top = kPressedFill, bottom = kPressedFill.lighter(104), border = kAccentDark;
      break;
    case SkinState::kDisabled:
      top = bottom = kDisabledFill, border = kDisabledBorder;
      break;
    default:
      break;
  }
  QLinearGradient g(0, 0, 0, e.height);
  g.setColorAt(0, top);
  g.setColorAt(1, bottom);
  p.setBrush(g);
  p.setPen(QPen(border, 1));
  p.drawPath(Rounded(r, 3));
  // Pressed buttons get a faint inner shadow along the top, 3 px short of each end.
  if (e.state == SkinState::kPressed) {
    p.setPen(QPen(QColor(0, 0, 0, 28), 1));
    p.drawLine(QPointF(3, 1.5), QPointF(e.width - 3, 1.5));
  }
  // Focus adds a second accent ring one pixel inside the border, with a smaller radius so the two
  // stay parallel.
  if (e.state == SkinState::kFocus) {
    p.setPen(QPen(kAccent, 1));
    p.setBrush(Qt::NoBrush);
    p.drawPath(Rounded(r.adjusted(1, 1, -1, -1), 2));
  }
  return img;
}

// A blue button with its own label, an icon before it (after it for Next).
QImage DrawAccentButton(const SkinEntry& e) {
  QImage img = Blank(e.width, e.height);
  QPainter p(&img);
  p.setRenderHint(QPainter::Antialiasing);
  p.setRenderHint(QPainter::TextAntialiasing);
  const QRectF r(0.5, 0.5, e.width - 1, e.height - 1);
  // Resting look: light-to-accent gradient. Hover brightens both ends; pressed starts dark at the
  // top with a darker border.
  QColor top = kAccentLight, bottom = kAccent, border = kAccentDark;
  if (e.state == SkinState::kHover) top = kAccentLight.lighter(110), bottom = kAccentLight;
  if (e.state == SkinState::kPressed) top = kAccentDark, bottom = kAccent, border = kAccentDark.darker(120);
  QLinearGradient g(0, 0, 0, e.height);
  g.setColorAt(0, top);
  g.setColorAt(1, bottom);
  p.setBrush(g);
  p.setPen(QPen(border, 1));
  p.drawPath(Rounded(r, 4));
  const QFont font = LabelFont(14, true);
  p.setFont(font);
  const QString label = QString::fromUtf8(e.label);
  // Icon, gap and label are centred as one group. For a 120 px button and a 40 px label: left =
  // (120 - 62) / 2 = 29, icon at 29 and text at 51, or text at 29 and icon at 75 for go-next.
  // Pressed shifts it all 1 px right and down.
  const qreal tw = QFontMetricsF(font).horizontalAdvance(label);
  const int is = 16;
  const qreal gap = 6;
  // The icon goes after the label only when its theme name contains go-next.
  const bool icon_after = QString::fromLatin1(e.icon).contains(QLatin1String("go-next"));
  const qreal left = (e.width - (tw + gap + is)) / 2.0 + (e.state == SkinState::kPressed ? 1 : 0);
  const qreal dy = e.state == SkinState::kPressed ? 1 : 0;
  // The icon is always tinted white to match the label.
  const QImage icon = ThemeIcon(e.icon, is, 0xFFFFFF, false);
  const qreal icon_x = icon_after ? left + tw + gap : left;
  const qreal text_x = icon_after ? left : left + is + gap;
  // Whole-pixel placement keeps the 16 px icon from being resampled and blurred.
  p.drawImage(QPointF(std::round(icon_x), std::round((e.height - is) / 2.0 + dy)), icon);
  p.setPen(Qt::white);
  // Two spare pixels keep the measured label from being clipped by rounding.
  p.drawText(QRectF(text_x, dy, tw + 2, e.height), Qt::AlignLeft | Qt::AlignVCenter, label);
  return img;
}

// Minimise, close and menu buttons over a band (or, tinted, over a body).
QImage DrawCaptionButton(const SkinEntry& e) {
  QImage img = Blank(e.width, e.height);
  QPainter p(&img);
  p.setRenderHint(QPainter::Antialiasing);
  // Close buttons turn red on hover and press; other caption buttons get a light or dark veil.
  const bool close = e.glyph == SkinGlyph::kClose;
  const QRectF all(0, 0, e.width, e.height);
  if (e.state == SkinState::kHover || e.state == SkinState::kPressed) {
    QColor back = e.state == SkinState::kHover ? QColor(255, 255, 255, 48) : QColor(0, 0, 0, 40);
    if (close) back = e.state == SkinState::kHover ? kCloseHover : kClosePressed;
    p.setPen(Qt::NoPen);
    p.setBrush(back);
    // A close button 30 px or taller fills its whole rectangle; smaller ones, and every other
    // glyph, get a rounded veil inset one pixel.
    if (e.height >= 30 && close) {
      p.fillRect(all, back);  // the standard close button fills the band's corner
    } else {
      p.drawPath(Rounded(all.adjusted(1, 1, -1, -1), 3));
    }
  }
  if (e.state == SkinState::kFocus) {
    // Keyboard focus: a faint veil, quieter than the hover look.
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(255, 255, 255, 28));
    p.drawPath(Rounded(all.adjusted(1, 1, -1, -1), 3));
  }
  // A tint is used only at rest. With tint 0x333333 a normal button draws a dark glyph over a
  // light body, and its hover image switches to white over the veil.
  QColor ink = e.tint != 0 && e.state == SkinState::kNormal ? Rgb(e.tint) : QColor(Qt::white);
  if (e.icon != nullptr) {
    const int is = 16;
    // The alpha is stripped so the value reads as 0xRRGGBB; white is non-zero, so the icon is
    // always recoloured.
    const QImage icon = ThemeIcon(e.icon, is, ink.rgb() & 0xFFFFFF, false);
    p.drawImage(QPoint((e.width - is) / 2, (e.height - is) / 2), icon);
    // An icon entry stops here, so its glyph field is never drawn.
    return img;
  }
  // Tall buttons get a 10 px glyph with a 1.6 px pen, smaller ones 8 px with 1.5 px, centred in
  // either case.
  const qreal g = e.height >= 30 ? 10 : 8;  // glyph size
  const QRectF box((e.width - g) / 2.0, (e.height - g) / 2.0, g, g);
  DrawGlyph(&p, e.glyph, box, ink, e.height >= 30 ? 1.6 : 1.5);
  return img;
}

QImage DrawToolBackdrop(const SkinEntry& e) {
  QImage img = Blank(e.width, e.height);
  QPainter p(&img);
  // Square corners inside the 3 px margins so the nine-grid stretch stays clean.
  p.fillRect(img.rect(), QColor(0xB9, 0xD9, 0xF7));
  // The outer fill left showing on the first and last rows and columns becomes a one-pixel frame
  // around a paler inside.
  p.fillRect(img.rect().adjusted(1, 1, -1, -1), QColor(0xE6, 0xF2, 0xFE));
  return img;
}

QImage DrawCheck(const SkinEntry& e, bool radio) {
  QImage img = Blank(e.width, e.height);
  QPainter p(&img);
  p.setRenderHint(QPainter::Antialiasing);
  // kCheckedHover counts both as checked and as hovered, so one image shows both looks.
  const bool checked = e.state == SkinState::kChecked || e.state == SkinState::kCheckedHover;
  const bool hover = e.state == SkinState::kHover || e.state == SkinState::kCheckedHover;
  const QRectF r(0.5, 0.5, e.width - 1, e.height - 1);
  QColor fill = Qt::white, border = hover ? kAccent : QColor(0x8A, 0x9B, 0xAE);
  // Only a check box turns accent-filled when checked; a radio keeps its white face and gets a dot
  // instead.
  if (checked && !radio) fill = hover ? kAccentLight : kAccent, border = hover ? kAccent : kAccentDark;
  if (!checked && hover) fill = QColor(0xEA, 0xF4, 0xFE);
  p.setPen(QPen(border, 1));
  p.setBrush(fill);
  if (radio) {
    p.drawEllipse(r);
    if (checked) {
      p.setPen(Qt::NoPen);
      p.setBrush(hover ? kAccentLight : kAccent);
      // A dot of radius 3.6, so about 7 px across in the 15 px button, centred.
      p.drawEllipse(r.center(), 3.6, 3.6);
    }
  } else {
    p.drawPath(Rounded(r, 2.5));
    // The white tick sits in an 8 x 7 box near the centre of the accent-filled box.
    if (checked) DrawGlyph(&p, SkinGlyph::kTick, QRectF(3.5, 4, 8, 7), Qt::white, 1.8);
  }
  return img;
}

// Hovered and selected tabs over the header band: a lighter veil, the
// selected one with a white bar along its foot.
QImage DrawTabBackdrop(const SkinEntry& e) {
  QImage img = Blank(e.width, e.height);
  QPainter p(&img);
  // Only kChecked is the selected look; every other state gets the fainter veil.
  const bool selected = e.state == SkinState::kChecked;
  p.fillRect(img.rect(), QColor(255, 255, 255, selected ? 44 : 24));
  if (selected) p.fillRect(QRect(0, e.height - 2, e.width, 2), Qt::white);
  return img;
}

// A tab's face: a white icon over its white label.
QImage DrawTabFace(const SkinEntry& e) {
  QImage img = Blank(e.width, e.height);
  QPainter p(&img);
  p.setRenderHint(QPainter::TextAntialiasing);
  // A 30 px icon 6 px from the top, then the label from y = 40 down to 4 px above the image's
  // foot.
  const int is = 30;
  p.drawImage(QPoint((e.width - is) / 2, 6), ThemeIcon(e.icon, is, 0xFFFFFF, false));
  p.setFont(LabelFont(13, true));
  p.setPen(Qt::white);
  p.drawText(QRect(0, 6 + is + 4, e.width, e.height - is - 10), Qt::AlignHCenter | Qt::AlignTop,
             QString::fromUtf8(e.label));
  return img;
}

QImage DrawEditBorder(const SkinEntry& e) {
  QImage img = Blank(e.width, e.height);
  QPainter p(&img);
  // The field's face is opaque white, so nothing behind the control shows through.
  img.fill(Qt::white);
  // Hover draws an accent border with a pale inner ring; every other state gets the resting border
  // only.
  const QColor border = e.state == SkinState::kHover ? kAccent : kFieldBorder;
  p.setPen(border);
  // With a 1 px pen, width - 1 and height - 1 put the outline on the last column and row rather
  // than past them.
  p.drawRect(0, 0, e.width - 1, e.height - 1);
  if (e.state == SkinState::kHover) {
    p.setPen(QColor(0xCF, 0xE6, 0xFC));
    p.drawRect(1, 1, e.width - 3, e.height - 3);
  }
  return img;
}

QImage DrawRowBackdrop(const SkinEntry& e) {
  QImage img = Blank(e.width, e.height);
  QPainter p(&img);
  // kChecked is selected; any other state is drawn as the row under the pointer.
  const bool selected = e.state == SkinState::kChecked;
  img.fill(selected ? kRowSelected : kRowHover);
  p.setPen(selected ? kRowSelectedLine : kRowHoverLine);
  p.drawRect(0, 0, e.width - 1, e.height - 1);
  if (selected) p.fillRect(QRect(0, 0, 2, e.height), kAccent);  // a bar at the row's start
  return img;
}

QImage DrawProgress(const SkinEntry& e, bool fill) {
  QImage img = Blank(e.width, e.height);
  QPainter p(&img);
  p.setRenderHint(QPainter::Antialiasing);
  const QRectF r(0, 0, e.width, e.height);
  // A radius of half the height turns both ends into semicircles at any width.
  const qreal radius = e.height / 2.0;
  if (fill) {
    QLinearGradient g(0, 0, 0, e.height);
    g.setColorAt(0, kAccentLight);
    g.setColorAt(1, kAccent);
    p.setPen(Qt::NoPen);
    p.setBrush(g);
  } else {
    p.setPen(Qt::NoPen);
    p.setBrush(kTrack);
  }
  p.drawPath(Rounded(r, radius));
  return img;
}

QImage DrawScrollTrack(const SkinEntry& e) {
  QImage img = Blank(e.width, e.height);
  img.fill(QColor(0xF3, 0xF5, 0xF8));
  return img;
}

// Pressed, then hovered, then the resting grey for every other state.
QColor ThumbColour(SkinState s) {
  return s == SkinState::kPressed ? kThumbPressed : s == SkinState::kHover ? kThumbHover : kThumb;
}

QImage DrawScrollArrow(const SkinEntry& e) {
  QImage img = Blank(e.width, e.height);
  QPainter p(&img);
  // Bitmap arrows get the track's opaque ground, since main drops their alpha; other types stay
  // transparent around the triangle.
  if (std::string(e.type) == "BITMAP") img.fill(QColor(0xF3, 0xF5, 0xF8));
  const QColor ink = e.state == SkinState::kPressed ? kAccent
                     : e.state == SkinState::kHover ? kSlate
                                                     : QColor(0x8A, 0x97, 0xA6);
  // Up and down arrows are wide and flat (60% of the short side, 55% of that high); left and right
  // are narrow and tall (35%, then 1.7 times that). A 17 x 17 up arrow is 10.2 x 5.61, centred.
  const bool vertical = e.glyph == SkinGlyph::kUp || e.glyph == SkinGlyph::kDown;
  const qreal gw = vertical ? std::min(e.width, e.height) * 0.6 : std::min(e.width, e.height) * 0.35;
  const qreal gh = vertical ? gw * 0.55 : gw * 1.7;
  const QRectF box((e.width - gw) / 2.0, (e.height - gh) / 2.0, gw, gh);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(Qt::NoPen);
  p.setBrush(ink);
  QPolygonF tri;
  switch (e.glyph) {
    case SkinGlyph::kUp:
      tri << QPointF(box.left(), box.bottom()) << QPointF(box.center().x(), box.top())
          << QPointF(box.right(), box.bottom());
      break;
    case SkinGlyph::kDown:
      tri << QPointF(box.left(), box.top()) << QPointF(box.center().x(), box.bottom())
          << QPointF(box.right(), box.top());
      break;
    case SkinGlyph::kLeft:
      tri << QPointF(box.right(), box.top()) << QPointF(box.left(), box.center().y())
          << QPointF(box.right(), box.bottom());
      break;
    // kRight and any other glyph point right.
    default:
      tri << QPointF(box.left(), box.top()) << QPointF(box.right(), box.center().y())
          << QPointF(box.left(), box.bottom());
      break;
  }
  p.drawPolygon(tri);
  return img;
}

// The owner-drawn lists' thumb: a pill, stretched nine-grid with 4 px margins.
QImage DrawScrollThumb(const SkinEntry& e) {
  QImage img = Blank(e.width, e.height);
  QPainter p(&img);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(Qt::NoPen);
  p.setBrush(ThumbColour(e.state));
  // One pixel of margin on each side and a radius of half the remaining width make a pill: a 10 px
  // wide image gives an 8 px body with radius 4.
  p.drawPath(Rounded(QRectF(1, 0, e.width - 2, e.height), (e.width - 2) / 2.0));
  return img;
}

// The overlay bar's thumb pieces: the bar's ground with the thumb across the
// middle of it; caps round its ends; the grip shows three small lines.
QImage DrawScrollCap(const SkinEntry& e) {
  QImage img = Blank(e.width, e.height);
  img.fill(QColor(0xF3, 0xF5, 0xF8));
  QPainter p(&img);
  p.setRenderHint(QPainter::Antialiasing);
  const bool v = e.vertical;
  // The inset applies across the bar only: 3 px per side when the bar is at least 10 px thick. A
  // vertical piece 17 px wide gets a thumb from x = 3 to 14, leaving the ground showing at both
  // sides.
  const int across = v ? e.width : e.height;
  const int inset = across >= 10 ? 3 : 0;
  QRectF thumb = v ? QRectF(inset, 0, e.width - 2 * inset, e.height) : QRectF(0, inset, e.width, e.height - 2 * inset);
  p.setPen(Qt::NoPen);
  p.setBrush(kThumb);
  if (e.glyph == SkinGlyph::kStart || e.glyph == SkinGlyph::kEnd) {
    // The cap radius is half the thumb's narrow side, so the end is a full half-circle.
    const qreal r = std::min(thumb.width(), thumb.height()) / 2.0;
    QRectF body = thumb;
    if (v) {
      // The rounded body reaches r past the piece's inner end and the clip cuts that end off, so
      // only the outer end is round, one pixel short of the edge. Vertical start, 11 x 17 thumb: r
      // = 5.5, body y 1 to 22.5, clipped to 0 to 17.
      body = e.glyph == SkinGlyph::kStart ? thumb.adjusted(0, 1, 0, r) : thumb.adjusted(0, -r, 0, -1);
    } else {
      body = e.glyph == SkinGlyph::kStart ? thumb.adjusted(1, 0, r, 0) : thumb.adjusted(-r, 0, -1, 0);
    }
    p.setClipRect(thumb);
    p.drawPath(Rounded(body, r));
  } else {
    p.drawRect(thumb);
  }
  if (e.glyph == SkinGlyph::kGrip) {
    // The grip lines are drawn with no clip.
    p.setClipping(false);
    p.setPen(QPen(QColor(0x8A, 0x97, 0xA6), 1));
    // Three one-pixel lines two pixels apart, centred on the piece, each stopping 2 px short of
    // the thumb's sides.
    for (int i = -1; i <= 1; ++i) {
      if (v) {
        const qreal y = e.height / 2.0 + i * 2;
        p.drawLine(QPointF(thumb.left() + 2, y), QPointF(thumb.right() - 2, y));
      } else {
        const qreal x = e.width / 2.0 + i * 2;
        p.drawLine(QPointF(x, thumb.top() + 2), QPointF(x, thumb.bottom() - 2));
      }
    }
  }
  return img;
}

// An accent disc with a white tick and a white rim: "this device", "chosen".
void DrawTickBadge(QPainter* p, const QRectF& r) {
  p->save();
  p->setRenderHint(QPainter::Antialiasing);
  p->setPen(QPen(Qt::white, 1.2));
  p->setBrush(kAccent);
  p->drawEllipse(r);
  const qreal w = r.width();
  DrawGlyph(p, SkinGlyph::kTick, r.adjusted(w * 0.27, w * 0.3, -w * 0.25, -w * 0.3), Qt::white,
            std::max<qreal>(1.4, w / 8));
  p->restore();
}

QImage DrawThemeIcon(const SkinEntry& e) {
  QImage img = Blank(e.width, e.height);
  QPainter p(&img);
  // icon_size 0 fits the icon to the shorter side; either way it is centred.
  const int size = e.icon_size > 0 ? e.icon_size : std::min(e.width, e.height);
  const QPoint at((e.width - size) / 2, (e.height - size) / 2);
  const bool disabled = e.state == SkinState::kDisabled;
  // Only hover and checked draw a ground; the icon is drawn over it.
  if (e.state == SkinState::kHover || e.state == SkinState::kChecked) {
    // Device rows of the wizard's list: a soft square when hovered, an accent
    // ring when chosen.
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF r(0.5, 0.5, e.width - 1, e.height - 1);
    p.setPen(QPen(e.state == SkinState::kChecked ? kAccent : kRowSelectedLine, e.state == SkinState::kChecked ? 2 : 1));
    p.setBrush(e.state == SkinState::kChecked ? kRowSelected : kRowHover);
    p.drawPath(Rounded(r.adjusted(0.5, 0.5, -0.5, -0.5), 5));
  }
  p.drawImage(at, ThemeIcon(e.icon, size, e.tint, disabled));
  if (e.badged) {
    // The device badge sits in the bottom-right corner, 7/16 of the icon but at least 12 px: a 48
    // px icon gets a 21 px badge.
    const qreal bs = std::max(12, size * 7 / 16);
    DrawTickBadge(&p, QRectF(e.width - bs - 0.5, e.height - bs - 0.5, bs, bs));
  }
  if (e.state == SkinState::kChecked) {
    // The chosen badge goes in the top-right corner, a third of the icon but at least 10 px; a
    // badged, checked entry shows both badges.
    const qreal bs = std::max(10, size / 3);
    DrawTickBadge(&p, QRectF(e.width - bs - 1, 1, bs, bs));
  }
  return img;
}

QImage DrawGlyphImage(const SkinEntry& e) {
  QImage img = Blank(e.width, e.height);
  QPainter p(&img);
  // The tint is used as is here, so tint 0 draws black, unlike theme icons where 0 keeps the
  // theme's colours.
  const QColor ink = Rgb(e.tint);
  switch (e.glyph) {
    case SkinGlyph::kChevronDown: {
      // The down chevron is at most 8 px wide and half as high, centred: a 12 x 8 image gives an 8
      // x 4 chevron.
      const qreal w = std::min<qreal>(e.width - 1, 8), h = std::min<qreal>(e.height - 1, w / 2);
      DrawGlyph(&p, e.glyph, QRectF((e.width - w) / 2, (e.height - h) / 2, w, h), ink, 1.4);
      break;
    }
    case SkinGlyph::kChevronRight:
      // The right chevron is a fixed 4 x 8 box, 2 px from the left edge and centred vertically.
      DrawGlyph(&p, e.glyph, QRectF(2, e.height / 2.0 - 4, 4, 8), ink, 1.4);
      break;
    case SkinGlyph::kTick:
      DrawGlyph(&p, e.glyph, QRectF(1.5, 2, e.width - 3, e.height - 4), ink, 2);
      break;
    case SkinGlyph::kDot:
      DrawGlyph(&p, e.glyph, QRectF(0.5, 0.5, e.width - 1, e.height - 1), ink, 1);
      break;
    default:
      DrawGlyph(&p, e.glyph, QRectF(0, 0, e.width, e.height), ink, 1);
      break;
  }
  return img;
}

// Our mark: a blue rounded square holding two white arrows that chase each
// other round a circle. Wide images add the product name beside it.
void DrawMark(QPainter* p, const QRectF& r) {
  p->save();
  p->setRenderHint(QPainter::Antialiasing);
  // Sizes follow the rectangle's width: a corner radius of 22% of it.
  const qreal s = r.width();
  QLinearGradient g(r.topLeft(), r.bottomLeft());
  g.setColorAt(0, kAccentLight);
  g.setColorAt(1, kAccentDark);
  p->setPen(Qt::NoPen);
  p->setBrush(g);
  p->drawPath(Rounded(r.adjusted(0.5, 0.5, -0.5, -0.5), s * 0.22));
  // The pen is 12% of the side (never under 1.6) and the circle's radius 27%: a 48 px mark gets a
  // 5.76 px pen on a 12.96 px radius.
  const qreal pen = std::max<qreal>(1.6, s * 0.12);
  const qreal radius = s * 0.27;
  const QPointF c = r.center();
  const QRectF circle(c.x() - radius, c.y() - radius, 2 * radius, 2 * radius);
  p->setPen(QPen(Qt::white, pen, Qt::SolidLine, Qt::FlatCap));
  p->setBrush(Qt::NoBrush);
  // Two arcs of 130 degrees, each ending in an arrowhead.
  for (int half = 0; half < 2; ++half) {
    // Arcs start at 30 and 210 degrees and sweep 125 degrees. Qt counts in sixteenths of a degree,
    // counter-clockwise from three o'clock.
    const qreal start = half * 180 + 30;
    p->drawArc(circle, static_cast<int>(start * 16), static_cast<int>(125 * 16));
    const qreal end = (start + 125) * M_PI / 180.0;
    // Screen y grows downwards, so the sine is subtracted to find the arc's end point.
    const QPointF tip(c.x() + radius * std::cos(end), c.y() - radius * std::sin(end));
    // Tangent direction of travel (counter-clockwise in screen terms).
    const QPointF dir(-std::sin(end), -std::cos(end));
    const QPointF normal(std::cos(end), -std::sin(end));
    const qreal head = pen * 1.35;
    QPolygonF arrow;
    // The arrowhead's point lies ahead along the direction of travel; its base straddles the
    // stroke along the radius, head wide on each side.
    arrow << tip + dir * head * 1.2 << tip + normal * head << tip - normal * head;
    p->setPen(Qt::NoPen);
    p->setBrush(Qt::white);
    p->drawPolygon(arrow);
    // The stroke pen comes back for the next arc.
    p->setPen(QPen(Qt::white, pen, Qt::SolidLine, Qt::FlatCap));
    p->setBrush(Qt::NoBrush);
  }
  p->restore();
}

QImage DrawLogo(const SkinEntry& e) {
  QImage img = Blank(e.width, e.height);
  QPainter p(&img);
  p.setRenderHint(QPainter::TextAntialiasing);
  // With no label the whole image is the mark.
  if (e.label == nullptr) {
    DrawMark(&p, QRectF(0, 0, e.width, e.height));
    return img;
  }
  const QString name = QString::fromUtf8(e.label);
  // Wider than twice the height means the header layout. A 200 x 40 image gets a 36 px mark at y =
  // 2 and the name from x = 46.
  if (e.width > 2 * e.height) {
    // Header: the mark at the left, the name in white beside it.
    const qreal s = e.height - 4;
    // The mark is first painted into its own square image by a separate painter, then placed.
    p.drawImage(QPointF(0, 2), [&] {
      QImage m = Blank(static_cast<int>(s), static_cast<int>(s));
      QPainter mp(&m);
      DrawMark(&mp, QRectF(0, 0, s, s));
      return m;
    }());
    // A white ring sets the mark off the blue band.
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(255, 255, 255, 170), 1.2));
    p.setBrush(Qt::NoBrush);
    p.drawPath(Rounded(QRectF(0.6, 2.6, s - 1.2, s - 1.2), s * 0.22));
    p.setFont(LabelFont(24, true));
    p.setPen(Qt::white);
    p.drawText(QRectF(s + 10, 0, e.width - s - 10, e.height), Qt::AlignLeft | Qt::AlignVCenter, name);
  } else {
    // About box: the mark above the name in the accent colour.
    const qreal s = e.height - 22;
    QImage m = Blank(static_cast<int>(s), static_cast<int>(s));
    {
      QPainter mp(&m);
      DrawMark(&mp, QRectF(0, 0, s, s));
    }
    p.drawImage(QPointF((e.width - s) / 2.0, 0), m);
    p.setFont(LabelFont(15, true));
    p.setPen(kAccentDark);
    p.drawText(QRectF(0, s + 2, e.width, e.height - s - 2), Qt::AlignHCenter | Qt::AlignVCenter, name);
  }
  return img;
}

// An icon on a soft round ground with a grey line of text under it.
QImage DrawPicture(const SkinEntry& e) {
  QImage img = Blank(e.width, e.height);
  QPainter p(&img);
  p.setRenderHint(QPainter::Antialiasing);
  p.setRenderHint(QPainter::TextAntialiasing);
  // An 84 px disc 2 px from the top holds a 56 px icon centred on it; the label starts 4 px under
  // the disc, at y = 90.
  const int ground = 84;
  const QRectF circle((e.width - ground) / 2.0, 2, ground, ground);
  p.setPen(Qt::NoPen);
  p.setBrush(kPanel);
  p.drawEllipse(circle);
  const int is = 56;
  // Tint 0: the icon keeps the theme's own colours.
  p.drawImage(QPointF((e.width - is) / 2.0, circle.center().y() - is / 2.0), ThemeIcon(e.icon, is, 0, false));
  p.setFont(LabelFont(14, false));
  p.setPen(QColor(0x80, 0x8B, 0x97));
  p.drawText(QRectF(0, circle.bottom() + 4, e.width, e.height - circle.bottom() - 4),
             Qt::AlignHCenter | Qt::AlignTop, QString::fromUtf8(e.label));
  return img;
}

QImage DrawText(const SkinEntry& e) {
  QImage img = Blank(e.width, e.height);
  QPainter p(&img);
  p.setRenderHint(QPainter::TextAntialiasing);
  p.setFont(LabelFont(13, true));
  // The label is drawn in the tint colour, and tint 0 gives black.
  p.setPen(Rgb(e.tint));
  p.drawText(QRectF(0, 0, e.width, e.height), Qt::AlignLeft | Qt::AlignVCenter, QString::fromUtf8(e.label));
  return img;
}

// A wizard step: the step's number in an accent circle, and the two steps as
// two dots under it; the wizard writes the step's heading beside it.
QImage DrawStepBadge(const SkinEntry& e) {
  QImage img = Blank(e.width, e.height);
  QPainter p(&img);
  p.setRenderHint(QPainter::Antialiasing);
  p.setRenderHint(QPainter::TextAntialiasing);
  // A 20 px accent circle 2 px from the top-left corner, with the step number centred in white.
  const qreal d = 20;
  const QRectF circle(2, 2, d, d);
  p.setPen(Qt::NoPen);
  p.setBrush(kAccent);
  p.drawEllipse(circle);
  p.setFont(LabelFont(13, true));
  p.setPen(Qt::white);
  p.drawText(circle, Qt::AlignCenter, QString::number(e.step));
  // The two steps as two dots under the number: the current one filled.
  for (int i = 0; i < 2; ++i) {
    p.setPen(Qt::NoPen);
    p.setBrush(i + 1 == e.step ? kAccent : kFieldBorder);
    p.drawEllipse(QPointF(circle.center().x() - 4 + i * 8, circle.bottom() + 8), 2.5, 2.5);
  }
  return img;
}

// Chooses the painter for the entry's art. kSpinner and kDots reach the default and stop the run;
// main sends only non-GIF entries here.
QImage DrawStill(const SkinEntry& e) {
  switch (e.art) {
    case SkinArt::kBand:
      return DrawBand(e, false);
    case SkinArt::kDeepBand:
      return DrawBand(e, true);
    case SkinArt::kPushButton:
      return DrawPushButton(e);
    case SkinArt::kAccentButton:
      return DrawAccentButton(e);
    case SkinArt::kCaptionButton:
      return DrawCaptionButton(e);
    case SkinArt::kToolBackdrop:
      return DrawToolBackdrop(e);
    case SkinArt::kCheckBox:
      return DrawCheck(e, false);
    case SkinArt::kRadio:
      return DrawCheck(e, true);
    case SkinArt::kTabBackdrop:
      return DrawTabBackdrop(e);
    case SkinArt::kTabFace:
      return DrawTabFace(e);
    case SkinArt::kEditBorder:
      return DrawEditBorder(e);
    case SkinArt::kRowBackdrop:
      return DrawRowBackdrop(e);
    case SkinArt::kProgressTrack:
      return DrawProgress(e, false);
    case SkinArt::kProgressFill:
      return DrawProgress(e, true);
    case SkinArt::kScrollTrack:
      return DrawScrollTrack(e);
    case SkinArt::kScrollArrow:
      return DrawScrollArrow(e);
    case SkinArt::kScrollThumb:
      return DrawScrollThumb(e);
    case SkinArt::kScrollCap:
      return DrawScrollCap(e);
    case SkinArt::kThemeIcon:
      return DrawThemeIcon(e);
    case SkinArt::kGlyph:
      return DrawGlyphImage(e);
    case SkinArt::kLogo:
      return DrawLogo(e);
    case SkinArt::kPicture:
      return DrawPicture(e);
    case SkinArt::kText:
      return DrawText(e);
    case SkinArt::kStepBadge:
      return DrawStepBadge(e);
    default:
      break;
  }
  Fail(QStringLiteral("image %1 has no still picture").arg(e.id));
}

// ------------------------------------------------------------ animations --

// One frame of an animation, drawn in full colour over white.
QImage DrawFrame(const SkinEntry& e, int frame) {
  // Frames are opaque over white, so quantising sees only colours close to the palette's ramps.
  QImage img(e.width, e.height, QImage::Format_RGB32);
  img.fill(Qt::white);
  QPainter p(&img);
  p.setRenderHint(QPainter::Antialiasing);
  if (e.art == SkinArt::kSpinner) {
    // A pale ring with an accent arc that turns one step per frame.
    const qreal pen = 5;
    // The ring is inset by the pen width so the whole stroke stays inside the image.
    const QRectF ring(pen, pen, e.width - 2 * pen, e.height - 2 * pen);
    p.setPen(QPen(kTrack, pen));
    p.drawEllipse(ring);
    QConicalGradient tail(ring.center(), 0);
    // Qt angles run counter-clockwise, so a negative start turns the arc clockwise as frames
    // advance. With 12 frames, frame 3 starts at -90 degrees.
    const int start = -frame * 360 / e.frames;  // clockwise
    p.setPen(QPen(kAccent, pen, Qt::SolidLine, Qt::RoundCap));
    // A 100-degree accent arc, then a paler 40-degree arc continuing from its end.
    p.drawArc(ring, (start + 20) * 16, 100 * 16);
    p.setPen(QPen(kAccentLight.lighter(130), pen, Qt::SolidLine, Qt::RoundCap));
    p.drawArc(ring, (start + 120) * 16, 40 * 16);
  } else {
    // Three dots; the lit one moves right, then all rest for a frame.
    p.setPen(Qt::NoPen);
    // Each dot's diameter is the image height, spaced 6.5 px apart from x = 1. Only the dot whose
    // index equals the frame lights, so a frame numbered 3 or more lights none.
    const qreal d = e.height;
    for (int i = 0; i < 3; ++i) {
      p.setBrush(i == frame ? kAccent : kRowSelectedLine);
      p.drawEllipse(QRectF(1 + i * 6.5, 0, d, d));
    }
  }
  return img;
}

// Animations are kept to a palette of the colours their frames use most.
bool WriteGif(const SkinEntry& e, const QString& path) {
  std::vector<QImage> frames;
  for (int f = 0; f < e.frames; ++f) frames.push_back(DrawFrame(e, f));
  // Palette: white, the ramp from white to the accent, the ramp to the pale
  // ring colour; every pixel maps to its nearest entry.
  std::vector<uint32_t> palette;
  // Integer blend from |a| at i = 0 to |b| at i = n. White towards the accent at i = 20 of 40
  // gives red 255 + (-235 * 20) / 40 = 138.
  auto mix = [](const QColor& a, const QColor& b, int i, int n) {
    const int r = a.red() + (b.red() - a.red()) * i / n;
    const int g = a.green() + (b.green() - a.green()) * i / n;
    const int bl = a.blue() + (b.blue() - a.blue()) * i / n;
    return static_cast<uint32_t>((r << 16) | (g << 8) | bl);
  };
  const QColor white(Qt::white);
  const QColor others[] = {kAccent, kTrack, kAccentLight.lighter(130), kRowSelectedLine};
  // Four ramps of 41 and one more below make 205 entries, within the 256 indexes a uint8_t pixel
  // can hold. White repeats at the start of each ramp, and the first copy wins.
  for (const QColor& o : others) {
    for (int i = 0; i <= 40; ++i) palette.push_back(mix(white, o, i, 40));
  }
  // A ramp from the pale ring to the accent covers edge pixels where the arc blends into the
  // track.
  for (int i = 0; i <= 40; ++i) palette.push_back(mix(kTrack, kAccent, i, 40));
  qn::skin::GifAnimation anim;
  anim.width = e.width;
  anim.height = e.height;
  anim.delay_cs = e.delay_cs;
  anim.palette = palette;
  for (const QImage& img : frames) {
    std::vector<uint8_t> pixels(static_cast<size_t>(e.width) * e.height, 0);
    for (int y = 0; y < e.height; ++y) {
      for (int x = 0; x < e.width; ++x) {
        const QRgb c = img.pixel(x, y);
        // The nearest entry by squared RGB distance; the strict less-than keeps the earliest entry
        // on a tie.
        int best = 0, best_d = 1 << 30;
        for (size_t i = 0; i < palette.size(); ++i) {
          const int dr = qRed(c) - static_cast<int>((palette[i] >> 16) & 0xFF);
          const int dg = qGreen(c) - static_cast<int>((palette[i] >> 8) & 0xFF);
          const int db = qBlue(c) - static_cast<int>(palette[i] & 0xFF);
          const int d = dr * dr + dg * dg + db * db;
          if (d < best_d) best_d = d, best = static_cast<int>(i);
        }
        // Indexes are stored row by row, one byte per pixel.
        pixels[static_cast<size_t>(y) * e.width + x] = static_cast<uint8_t>(best);
      }
    }
    anim.frames.push_back(std::move(pixels));
  }
  std::string data;
  // An encoding failure returns false, and main then stops the run naming the file.
  if (!qn::skin::EncodeGif(anim, &data)) return false;
  QFile file(path);
  if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) return false;
  // Success only when every byte of the encoded GIF is written.
  return file.write(data.data(), static_cast<qint64>(data.size())) == static_cast<qint64>(data.size());
}

}  // namespace

int main(int argc, char** argv) {
  // Wrong arguments exit with 2; errors found later exit with 1 through Fail.
  if (argc != 3) {
    fprintf(stderr, "usage: %s OUTPUT_DIR ICON_THEME_DIR\n", argv[0]);
    return 2;
  }
  // Text and SVG rendering need a GUI application, never a display.
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication app(argc, argv);
  const QString out_dir = QString::fromLocal8Bit(argv[1]);
  g_theme_dir = QString::fromLocal8Bit(argv[2]);
  // A folder without index.theme is refused before anything is drawn.
  if (!QFileInfo::exists(g_theme_dir + "/index.theme")) {
    Fail(QStringLiteral("no icon theme at %1 (install papirus-icon-theme: scripts/install-deps.sh)")
             .arg(g_theme_dir));
  }
  // The prefix /skin plus type/id.ext gives paths such as :/skin/PNG/458.png, the form
  // SkinResourcePath returns.
  QString qrc = "<!DOCTYPE RCC>\n<RCC version=\"1.0\">\n<qresource prefix=\"/skin\">\n";
  for (const SkinEntry& e : qn::skin::SkinCatalog()) {
    const QString type = QString::fromLatin1(e.type);
    const bool is_gif = type == "GIF";
    // Animations become .gif; every other type, BITMAP and ICON included, is written as .png.
    const QString rel = type + "/" + QString::number(e.id) + (is_gif ? ".gif" : ".png");
    // The type folder is made, or found, for each entry.
    if (!QDir().mkpath(out_dir + "/" + type)) Fail(QStringLiteral("cannot make %1/%2").arg(out_dir, type));
    const QString path = out_dir + "/" + rel;
    bool ok = false;
    if (is_gif) {
      ok = WriteGif(e, path);
    } else {
      const QImage img = DrawStill(e);
      // The overlay bar's pieces are plain 24-bit bitmaps.
      ok = (type == "BITMAP" ? img.convertToFormat(QImage::Format_RGB32) : img).save(path, "PNG");
    }
    // Any failed image stops the run; files already written stay, and skin.qrc is not written.
    if (!ok) Fail(QStringLiteral("cannot write %1").arg(path));
    // Each file is listed in catalog order, after it has been written.
    qrc += "  <file>" + rel + "</file>\n";
  }
  qrc += "</qresource>\n</RCC>\n";
  QFile file(out_dir + "/skin.qrc");
  const QByteArray bytes = qrc.toUtf8();
  // skin.qrc is written last, only once every image exists, and a short write counts as a failure.
  if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size()) {
    Fail(QStringLiteral("cannot write skin.qrc"));
  }
  return 0;
}
