// Whether the texts of a window show whole in the font in use: every visible
// label holds its text (one line: its width and height; word-wrapped: the
// height its lines need, and no word wider than the label), and no visible
// button of the same window covers the part of a label the text takes.
#ifndef QN_TESTS_UI_APP_TEXT_FIT_H_
#define QN_TESTS_UI_APP_TEXT_FIT_H_

#include <cmath>
#include <string>

#include <QAbstractButton>
#include <QFontMetricsF>
#include <QLabel>
#include <QRegularExpression>
#include <QStringList>
#include <QWidget>

namespace qn {
namespace test {

// "" when every text fits, else one line per cut text.
inline std::string CutTexts(QWidget* window) {
  std::string cut;
  for (QLabel* label : window->findChildren<QLabel*>()) {
    if (!label->isVisibleTo(window) || label->text().isEmpty() || label->pixmap().isNull() == false) {
      continue;
    }
    const QFontMetricsF fm(label->font());
    const QRect room = label->contentsRect();
    const QStringList lines = label->text().split(QLatin1Char('\n'));
    double need_w = 0;
    for (const QString& line : lines) need_w = std::max(need_w, fm.horizontalAdvance(line));
    int need_h = static_cast<int>(std::ceil(fm.lineSpacing() * lines.size()));
    bool fits;
    if (label->wordWrap()) {
      double widest_word = 0;
      for (const QString& word : label->text().split(QRegularExpression(QStringLiteral("\\s+")))) {
        widest_word = std::max(widest_word, fm.horizontalAdvance(word));
      }
      need_h = label->heightForWidth(room.width());
      need_w = std::min(need_w, static_cast<double>(room.width()));
      fits = widest_word <= room.width() && need_h <= room.height();
    } else {
      fits = need_w <= room.width() && fm.height() * lines.size() <= room.height() + 1;
    }
    // The part of the window the text takes (left-aligned labels).
    const QRect text_rect(label->mapTo(window, room.topLeft()),
                          QSize(static_cast<int>(std::ceil(need_w)), std::min(need_h, room.height())));
    std::string covered;
    for (QAbstractButton* button : window->findChildren<QAbstractButton*>()) {
      if (!button->isVisibleTo(window)) continue;
      const QRect b(button->mapTo(window, QPoint(0, 0)), button->size());
      if (b.intersects(text_rect)) covered += " under " + button->text().toStdString();
    }
    if (!fits || !covered.empty()) {
      cut += "\"" + label->text().toStdString() + "\": room " + std::to_string(room.width()) + "x" +
             std::to_string(room.height()) + ", needs " + std::to_string(std::ceil(need_w)) + "x" +
             std::to_string(need_h) + covered + "\n";
    }
  }
  return cut;
}

}  // namespace test
}  // namespace qn

#endif  // QN_TESTS_UI_APP_TEXT_FIT_H_
