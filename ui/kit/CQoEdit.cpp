/*
 * Builds a skinned text field around one inner editor, a QLineEdit or a QPlainTextEdit chosen at
 * construction, and paints a border and an optional button image around it. The editor is placed
 * kClientEdge px inside the widget and, when a drawable button image is set, stops short of the
 * button's width. An event filter on the editor drives the placeholder: when focus is lost with
 * empty text, the placeholder becomes the editor's text with masking off; when focus returns it is
 * cleared and the saved mask is restored. The widget's own mouse handlers track hover for the
 * border and turn a press and release inside the button rectangle into buttonClicked.
 */
#include "ui/kit/CQoEdit.h"

#include <QEnterEvent>
#include <QEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPlainTextEdit>
#include <QProxyStyle>

#include "ui/kit/CSkinCache.h"
#include "ui/kit/CSkinImage.h"

namespace {

// The edit's client edge inside the border.
constexpr int kClientEdge = 2;


// Lets a line edit mask with a chosen character.
class PasswordCharStyle : public QProxyStyle {
 public:
  explicit PasswordCharStyle(QChar ch) : ch_(ch) {}
  int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                QStyleHintReturn* ret) const override {
    // Supplies the chosen mask character; every other hint is answered by the base style.
    if (hint == SH_LineEdit_PasswordCharacter) return ch_.unicode();
    return QProxyStyle::styleHint(hint, option, widget, ret);
  }

 private:
  QChar ch_;
};

}  // namespace

CQoEdit::CQoEdit(QWidget* parent, bool multi_line) : QWidget(parent) {
  // Needed so mouseMoveEvent arrives without a held button, to switch the cursor over the button
  // area.
  setMouseTracking(true);
  if (multi_line) {
    multi_ = new QPlainTextEdit(this);
    multi_->setFrameShape(QFrame::NoFrame);
    multi_->installEventFilter(this);
    // Focus given to the widget moves to the editor, whose FocusIn and FocusOut the event filter
    // sees.
    setFocusProxy(multi_);
  } else {
    line_ = new QLineEdit(this);
    line_->setFrame(false);
    line_->installEventFilter(this);
    setFocusProxy(line_);
  }
  GetEditor()->setFont(GetNormalFont());
  QPalette pal = GetEditor()->palette();
  pal.setColor(QPalette::Base, Qt::white);
  GetEditor()->setPalette(pal);
  ApplyTextColour();
  LayoutEditor();
}

CQoEdit::~CQoEdit() {
  CSkinCache& cache = CSkinCache::GetInstance();
  cache.ReleaseImage(&border_);
  cache.ReleaseImage(&hover_border_);
  cache.ReleaseImage(&button_);
}

QWidget* CQoEdit::GetEditor() const {
  // Returns whichever editor the constructor made.
  return line_ ? static_cast<QWidget*>(line_) : static_cast<QWidget*>(multi_);
}

bool CQoEdit::SetBorderImage(unsigned id, const QString& type, const QMargins* margins) {
  CSkinCache::GetInstance().ReplaceImage(&border_, id, type, margins);
  update();
  return border_ != nullptr;
}

bool CQoEdit::SetHoverBorderImage(unsigned id, const QString& type, const QMargins* margins) {
  CSkinCache::GetInstance().ReplaceImage(&hover_border_, id, type, margins);
  update();
  return hover_border_ != nullptr;
}

bool CQoEdit::SetButtonImage(unsigned id, bool hand_cursor) {
  CSkinCache::GetInstance().ReplaceImage(&button_, id, "PNG", nullptr);
  if (button_) button_width_ = button_->GetWidth();
  hand_cursor_ = hand_cursor;
  // Re-laid out so the editor makes room for the new button width.
  LayoutEditor();
  update();
  return button_ != nullptr;
}

QRect CQoEdit::GetButtonRect() const {
  if (!IsDrawable(button_)) return QRect();
  // For a 200 px wide field with a 16 px button: x = 200 - 2 - 16 = 182, the full height, leaving
  // 2 px of border to the right.
  return QRect(width() - 2 - button_width_, 0, button_width_, height());
}

void CQoEdit::LayoutEditor() {
  const int reserved = IsDrawable(button_) ? button_width_ : 0;
  // For a 200 x 24 field with a 16 px button the editor sits at (2, 2), 180 x 20; max(0, ...)
  // keeps very small fields from getting negative sizes.
  GetEditor()->setGeometry(kClientEdge, kClientEdge, std::max(0, width() - 2 * kClientEdge - reserved),
                           std::max(0, height() - 2 * kClientEdge));
}

void CQoEdit::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  LayoutEditor();
}

QString CQoEdit::GetText() const { return line_ ? line_->text() : multi_->toPlainText(); }

void CQoEdit::SetText(const QString& text) {
  if (line_) {
    line_->setText(text);
  } else {
    multi_->setPlainText(text);
  }
}

void CQoEdit::ApplyPasswordChar(QChar ch) {
  password_char_ = ch;
  // The character is still recorded, so password_char_ can differ from what the editor shows.
  if (!line_) return;  // multi-line fields are never masked
  // A null character ends masking and returns the editor to the application style.
  if (ch.isNull()) {
    line_->setEchoMode(QLineEdit::Normal);
    line_->setStyle(nullptr);
    password_style_.reset();
    return;
  }
  // The new style is installed before the old one is destroyed by the move assignment, so the
  // editor never refers to a deleted style.
  auto style = std::make_unique<PasswordCharStyle>(ch);
  line_->setStyle(style.get());
  password_style_ = std::move(style);
  line_->setEchoMode(QLineEdit::Password);
}

void CQoEdit::SetPasswordChar(QChar ch) {
  // Also stored as the character that the focus and placeholder paths restore.
  saved_password_char_ = ch;
  ApplyPasswordChar(ch);
}

void CQoEdit::ApplyTextColour() {
  // While the hint shows the field uses text_color_, otherwise normal_text_color_.
  const QColor wanted = hint_showing_ ? text_color_ : normal_text_color_;
  QPalette pal = GetEditor()->palette();
  // Skips setPalette when nothing changed, since paintEvent calls this on every paint.
  if (pal.color(QPalette::Text) == wanted) return;
  pal.setColor(QPalette::Text, wanted);
  GetEditor()->setPalette(pal);
}

void CQoEdit::SetPlaceholder(const QString& text) {
  placeholder_ = text;
  // The shown text changes only while the hint is up and the editor lacks focus; otherwise the new
  // text appears at the next focus loss that shows it.
  if (hint_showing_ && !GetEditor()->hasFocus()) SetText(placeholder_);
}

void CQoEdit::ShowPlaceholder(bool show) {
  if (hint_showing_ == show) return;
  hint_showing_ = show;
  if (show) {
    // The mask is saved and removed so the placeholder is readable.
    saved_password_char_ = password_char_;
    ApplyPasswordChar(QChar());
    SetText(placeholder_);
  } else {
    ApplyPasswordChar(saved_password_char_);
    SetText(QString());
  }
  ApplyTextColour();
}

void CQoEdit::OnFocusIn() {
  if (hint_showing_) {
    hint_showing_ = false;
    ApplyPasswordChar(saved_password_char_);
    SetText(QString());
    ApplyTextColour();
  }
  focused_ = true;
  update();
}

void CQoEdit::OnFocusOut() {
  QString text = GetText();
  // CRLF and LF are stripped first, so a field that holds only line breaks counts as empty and is
  // replaced by the placeholder.
  text.remove(QStringLiteral("\r\n"));
  text.remove(QLatin1Char('\n'));
  if (text.isEmpty() && !placeholder_.isEmpty() && !hint_showing_) {
    hint_showing_ = true;
    saved_password_char_ = password_char_;
    ApplyPasswordChar(QChar());
    SetText(placeholder_);
    ApplyTextColour();
  }
  focused_ = false;
  update();
}

bool CQoEdit::eventFilter(QObject* watched, QEvent* event) {
  if (watched == GetEditor()) {
    if (event->type() == QEvent::FocusIn) OnFocusIn();
    if (event->type() == QEvent::FocusOut) OnFocusOut();
  }
  // The base result is returned, so the focus events still reach the editor.
  return QWidget::eventFilter(watched, event);
}

void CQoEdit::paintEvent(QPaintEvent*) {
  // Colours set by the owner after the hint state last changed take effect here.
  ApplyTextColour();
  QPainter p(this);
  DrawParentBackground(this, &p);
  const QRect all = rect();
  // The hover border is drawn only while hovered and drawable; otherwise the normal border, if
  // any.
  if (hovered_ && IsDrawable(hover_border_)) {
    hover_border_->Draw(&p, all);
  } else if (IsDrawable(border_)) {
    border_->Draw(&p, all);
  }
  if (IsDrawable(button_)) {
    // The button is drawn at its own size, centred vertically, at the same x as GetButtonRect.
    button_->DrawStretched(&p, QRect(width() - 2 - button_->GetWidth(),
                                     (height() - button_->GetHeight()) / 2, button_->GetWidth(),
                                     button_->GetHeight()));
  }
}

void CQoEdit::enterEvent(QEnterEvent* event) {
  hovered_ = true;
  update();
  QWidget::enterEvent(event);
}

void CQoEdit::leaveEvent(QEvent* event) {
  hovered_ = false;
  update();
  QWidget::leaveEvent(event);
}

void CQoEdit::mouseMoveEvent(QMouseEvent* event) {
  // Mouse moves over the editor go to the editor, so this mostly sees the border strip and the
  // button area reserved beside the editor.
  if (GetButtonRect().contains(event->position().toPoint())) {
    setCursor(hand_cursor_ ? Qt::PointingHandCursor : Qt::ArrowCursor);
  } else {
    unsetCursor();
  }
  QWidget::mouseMoveEvent(event);
}

void CQoEdit::mousePressEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton && GetButtonRect().contains(event->position().toPoint())) {
    // The press is consumed here; the release decides whether it becomes a click.
    button_pressed_ = true;
    event->accept();
    return;
  }
  QWidget::mousePressEvent(event);
}

void CQoEdit::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton && button_pressed_) {
    button_pressed_ = false;
    // A release outside the button ends the press without a click.
    if (GetButtonRect().contains(event->position().toPoint())) emit buttonClicked();
    event->accept();
    return;
  }
  QWidget::mouseReleaseEvent(event);
}

void CQoEdit::hideEvent(QHideEvent* event) {
  // Hiding ends a held press and the hover look, so showing the widget again neither clicks nor
  // draws the hover border.
  button_pressed_ = false;
  hovered_ = false;
  QWidget::hideEvent(event);
}

void CQoEdit::changeEvent(QEvent* event) {
  // Disabling the field also ends a held press, so no click follows.
  if (event->type() == QEvent::EnabledChange && !isEnabled()) button_pressed_ = false;
  QWidget::changeEvent(event);
}
