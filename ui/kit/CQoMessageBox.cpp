/*
 * Builds and runs the skinned message box. The constructors store the message, title and button
 * style and create every button hidden. OnInitDialog loads the pictures, sizes the box, shows the
 * buttons the style asks for and calls FitMessage, which grows the box to the message and rebuilds
 * the embedded scroll bar bar_. The bar's scroll requests come back through event() as
 * CQoScrollEvents and move the text by changing the bar's position, which DrawClient subtracts
 * when it draws the message. Mouse, timer and leave events go to bar_ as well as to the dialog,
 * except presses on the bar, which stop there.
 */
#include "ui/kit/CQoMessageBox.h"

#include <QFontMetrics>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QTimerEvent>
#include <QWheelEvent>

#include "ui/kit/CQoButton.h"
#include "ui/kit/CQoScrollEvent.h"
#include "ui/kit/QoLook.h"

namespace {

constexpr unsigned kBandImage = 458;
constexpr unsigned kTitleIcon = 344;
constexpr unsigned kMessageIcon = 324;
const char kDefaultTitle[] = "Info";
const char kNotRemindText[] = "Not remind";
// The message column runs from x 80 to 320 and starts at y 55; the bottom 50 px stay free for the
// buttons and the check box.
constexpr int kTextLeft = 80, kTextTop = 55, kTextRight = 320, kTextBottomGap = 50;
// A wheel step scrolls 40 px; a bar line step is 24 px, and a page is the text area's height (see
// event()).
constexpr int kWheelStep = 40;
constexpr int kLineStep = 24;

}  // namespace

CQoMessageBox::CQoMessageBox(QWidget* parent) : CQoMessageBox(QString(), false, QString(), kStyleOk, parent) {}

CQoMessageBox::CQoMessageBox(const QString& message, const QString& title, int button_style,
                             QWidget* parent)
    : CQoMessageBox(message, false, title, button_style, parent) {}

CQoMessageBox::CQoMessageBox(const QString& message, bool show_not_remind, const QString& title,
                             int button_style, QWidget* parent)
    : CQoDialog(parent),
      message_(message),
      title_(title.isEmpty() ? QString(kDefaultTitle) : title),
      button_style_(button_style),
      show_not_remind_(show_not_remind) {
  setMouseTracking(true);
  Build();
}

CQoMessageBox::~CQoMessageBox() { bar_.Reset(); }

void CQoMessageBox::SetMessage(const QString& message) {
  message_ = message;
  // Refitting only happens once the box is shown; before that, OnInitDialog fits the message.
  if (isVisible()) FitMessage();
  update();
}

void CQoMessageBox::Build() {
  ok_ = new CQoButton("OK", this);
  yes_ = new CQoButton("YES", this);
  no_ = new CQoButton("NO", this);
  not_remind_box_ = new CQoButton(kNotRemindText, this);
  // All buttons start hidden; OnInitDialog shows only those that match the button style.
  for (CQoButton* b : {ok_, yes_, no_}) {
    b->SetButtonType(CQoButton::kPush);
    b->SetImages(qolook::kPushNormal, qolook::kPushHover, qolook::kPushPressed, 0, "PNG", nullptr);
    b->SetParentBackground(BackBuffer(), this);
    b->SetSize(80, 28);
    b->hide();
  }
  not_remind_box_->SetButtonType(CQoButton::kCheckBox);
  not_remind_box_->SetCheckImages(qolook::kCheckUnchecked, qolook::kCheckUncheckedHover,
                                  qolook::kCheckChecked, qolook::kCheckCheckedHover, "PNG");
  not_remind_box_->SetParentBackground(BackBuffer(), this);
  not_remind_box_->SetSize(90, 16);
  not_remind_box_->hide();
  // Each button ends the dialog with its own id, which becomes the dialog's result.
  connect(ok_, &QAbstractButton::clicked, this, [this] { done(kIdOkButton); });
  connect(yes_, &QAbstractButton::clicked, this, [this] { done(kIdYes); });
  connect(no_, &QAbstractButton::clicked, this, [this] { done(kIdNo); });
  connect(not_remind_box_, &QAbstractButton::clicked, this, [this] { not_remind_ = !not_remind_; });
}

bool CQoMessageBox::OnInitDialog() {
  CQoDialog::OnInitDialog();
  setWindowTitle("QoMessageBox");
  band_.LoadFromResource(kBandImage, "PNG");
  title_icon_.LoadFromResource(kTitleIcon, "PNG");
  message_icon_.LoadFromResource(kMessageIcon, "PNG");
  // Starts at the minimum height; FitMessage only ever grows the box from here, never shrinks it.
  resize(kWidth, kMinHeight);
  CreateCloseButton(qolook::kSmallCloseSize, qolook::kSmallCloseNormal, qolook::kSmallCloseHover,
                    qolook::kSmallClosePressed, qolook::kSmallCloseFocus, 1);
  ok_->setVisible(button_style_ == kStyleOk);
  yes_->setVisible(button_style_ == kStyleYesNo);
  no_->setVisible(button_style_ == kStyleYesNo);
  not_remind_box_->setVisible(show_not_remind_);
  FitMessage();
  return true;
}

QRect CQoMessageBox::TextArea() const {
  return QRect(QPoint(kTextLeft, kTextTop), QPoint(kTextRight - 1, height() - kTextBottomGap - 1));
}

void CQoMessageBox::FitMessage() {
  const QFontMetrics fm(GetNormalFont());
  // A very tall rectangle lets the text wrap at the column width without being cut, so the
  // measured height is the message's full height.
  const QRect measured = fm.boundingRect(QRect(kTextLeft, kTextTop, kTextRight - kTextLeft, 1 << 24),
                                         Qt::TextWordWrap, message_);
  message_rect_ = QRect(kTextLeft, kTextTop, kTextRight - kTextLeft, measured.height());
  const int wanted = kTextTop + measured.height() + kTextBottomGap;
  int limit = 1 << 24;
  // Without a screen the limit stays effectively unbounded; the max keeps the box at least 150 px
  // high even when the screen area is shorter.
  if (QScreen* s = screen()) limit = s->availableGeometry().height();
  // Example: a message 200 px high wants 55 + 200 + 50 = 305, so the box becomes 305 high and the
  // text area (y 55 to 254) holds exactly 200 px, with no scrolling.
  if (wanted > height()) resize(kWidth, std::min(wanted, std::max(limit, kMinHeight)));
  // Scrolling when the box could not grow enough.
  const QRect area = TextArea();
  const QRect bar_rect(kTextRight + 2, area.y(), 8, area.height());
  // The bar is rebuilt when its rectangle changed or while it is hidden; Reset drops its pictures
  // and state, so SetStandardImages loads them again, and Init leaves it hidden until the check
  // below.
  if (!bar_.IsVisible() || bar_.GetRect() != bar_rect) {
    bar_.Reset();
    bar_.Init(this, 1, &bar_rect, false, false);
    bar_.SetStandardImages();
  }
  // Example: 1200 px of text with a 900 px screen area: the box grows to 900, the text area is 795
  // high, and the bar's range is 405 px.
  if (measured.height() > area.height()) {
    bar_.SetRange(measured.height() - area.height());
    bar_.SetVisible(true);
  } else {
    // Rewinds the text so that a message which now fits is not left scrolled.
    bar_.SetPos(0);
    bar_.SetVisible(false);
  }
  update();
}

void CQoMessageBox::ScrollBy(int delta) {
  // SetPos clamps the position to 0..range, so scrolling past either end stops there.
  if (!bar_.IsVisible() || !bar_.IsEnabled()) return;
  bar_.SetPos(bar_.GetPos() + delta);
  update();
}

void CQoMessageBox::DrawClient(QPainter* p, int cx, int cy) {
  band_.DrawStretched(p, QRect(0, 0, cx, qolook::kMessageBandHeight));
  title_icon_.DrawStretched(p, QRect(10, 5, 20, 20));
  message_icon_.DrawStretched(p, QRect(25, 50, 36, 36));
  DrawBorder(p, cx, cy, QoColor(qolook::kMessageBorder));
  p->setFont(GetLargeFont());
  p->setPen(QoColor(qolook::kTitleText));
  const QSize title_size = p->fontMetrics().size(Qt::TextSingleLine, title_);
  // The title gets the width left after its 33 px offset and a 30 px right margin, and is elided
  // when longer; the max avoids a negative width on a narrow box.
  const QRect title_rect(33, 5, std::min(title_size.width(), std::max(0, cx - 33 - 30)), title_size.height());
  p->drawText(title_rect, Qt::TextSingleLine | Qt::AlignVCenter | Qt::AlignLeft,
              p->fontMetrics().elidedText(title_, Qt::ElideRight, title_rect.width()));
  p->setFont(GetNormalFont());
  p->setPen(QoColor(qolook::kBodyText));
  const QRect area = TextArea();
  p->save();
  // The clip keeps the scrolled message inside the text area; the text is drawn bar_.GetPos() px
  // higher, so the bar's position is how far the text has scrolled.
  p->setClipRect(area);
  p->drawText(QRect(area.x(), area.y() - bar_.GetPos(), area.width(), message_rect_.height() + 1),
              Qt::TextWordWrap | Qt::AlignLeft | Qt::AlignTop, message_);
  p->restore();
  // Drawn last, so the bar lies over the text's right margin.
  bar_.Draw(p);
}

void CQoMessageBox::accept() {
  not_remind_ = not_remind_box_->isChecked();
  CQoDialog::accept();
}

bool CQoMessageBox::InDragZone(const QPoint& pos) const {
  // True for points in the top 30 and the bottom 34 pixel rows of the box.
  return pos.y() < 30 || pos.y() >= height() - 34;
}

bool CQoMessageBox::event(QEvent* event) {
  if (event->type() == CQoScrollEvent::EventType()) {
    int delta = 0;
    // bar_ sends these events to this box, which Init gave it as host; ScrollDelta turns the code
    // into a pixel delta, 24 for a line and the text area's height for a page. The event is
    // consumed even when no delta results.
    if (CQoScrollEvent::ScrollDelta(static_cast<CQoScrollEvent*>(event)->GetCode(), kLineStep,
                                    TextArea().height(), &delta)) {
      ScrollBy(delta);
    }
    return true;
  }
  return CQoDialog::event(event);
}

void CQoMessageBox::resizeEvent(QResizeEvent* event) {
  CQoDialog::resizeEvent(event);
  const int w = width(), h = height();
  // OK and NO share the right-hand slot; OnInitDialog shows OK only for style 0 and NO only for
  // style 1, so they never both show.
  ok_->setGeometry(w - 96, h - 40, 80, 28);
  yes_->setGeometry(w - 192, h - 40, 80, 28);
  no_->setGeometry(w - 96, h - 40, 80, 28);
  not_remind_box_->setGeometry(10, h - 25, 80, 16);
}

void CQoMessageBox::mousePressEvent(QMouseEvent* event) {
  const QPoint pt = event->position().toPoint();
  // A press on the visible bar goes only to the bar, and the dialog's own press handling is
  // skipped.
  if (bar_.IsVisible() && bar_.GetRect().contains(pt)) {
    bar_.HandleMouseDown(pt);
    return;
  }
  CQoDialog::mousePressEvent(event);
}

void CQoMessageBox::mouseReleaseEvent(QMouseEvent* event) {
  // Releases, moves, leaves and timer ticks always reach the bar as well: it ends presses, updates
  // hover and runs its repeat timer on this widget, and it ignores timer ids that are not its own.
  bar_.HandleMouseUp(event->position().toPoint());
  CQoDialog::mouseReleaseEvent(event);
}

void CQoMessageBox::mouseMoveEvent(QMouseEvent* event) {
  bar_.HandleMouseMove(event->position().toPoint());
  CQoDialog::mouseMoveEvent(event);
}

void CQoMessageBox::leaveEvent(QEvent* event) {
  bar_.HandleMouseLeave();
  CQoDialog::leaveEvent(event);
}

void CQoMessageBox::timerEvent(QTimerEvent* event) {
  bar_.HandleTimer(event->timerId());
  CQoDialog::timerEvent(event);
}

void CQoMessageBox::wheelEvent(QWheelEvent* event) {
  if (!bar_.IsVisible()) {
    CQoDialog::wheelEvent(event);
    return;
  }
  // A wheel turned towards the user (negative y) scrolls down by 40 px; the wheel event is
  // consumed only while the bar shows.
  ScrollBy(event->angleDelta().y() < 0 ? kWheelStep : -kWheelStep);
  event->accept();
}
