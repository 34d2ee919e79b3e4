// Small painting steps shared by the owner-drawn lists: one line of text cut
// with an ellipsis, and an image at its own size centred on a row.
#ifndef QN_UI_KIT_QO_LIST_PAINT_H_
#define QN_UI_KIT_QO_LIST_PAINT_H_

#include <QRect>
#include <QString>
#include <Qt>

class CSkinImage;
class QFont;
class QPainter;

namespace qolist {

// Colours of the list cells (0x00BBGGRR, see QoColor).
constexpr unsigned kLinkBlue = 0xC07700;
constexpr unsigned kSecondaryGrey = 0x666666;
constexpr unsigned kCountBlue = 0xC9881C;
constexpr unsigned kErrorRed = 0x0404FB;
constexpr unsigned kPercentBlue = 0xD59226;

// Draws |text| as one line in |rect| with the Qt alignment |align|, cut with
// an ellipsis at its end when it is wider than the rectangle.
void DrawLine(QPainter* painter, const QRect& rect, const QString& text,
              int align = Qt::AlignLeft | Qt::AlignVCenter);
// Width of |text| as one line in the painter's font, rounded up: a rectangle
// this wide shows the text whole (the rounded integer advance can be a
// fraction short, and DrawLine would then cut the text).
int TextWidth(QPainter* painter, const QString& text);
int TextWidth(const QFont& font, const QString& text);
// Height of one line in the painter's font.
int LineHeight(QPainter* painter);
// Draws |image| at its own size with its left edge at |x|, centred vertically
// in |row| (top = row top + (row height - image height + 1) / 2). Returns the
// image's right edge, or |x| when the image cannot be drawn.
int DrawImageCentredV(QPainter* painter, const CSkinImage* image, int x, const QRect& row);
// The rectangle DrawImageCentredV draws into (empty for no image).
QRect ImageRectCentredV(const CSkinImage* image, int x, const QRect& row);

}  // namespace qolist

#endif  // QN_UI_KIT_QO_LIST_PAINT_H_
