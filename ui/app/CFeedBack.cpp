/*
 * Builds the feedback dialog, paints its kind column itself and sends what the user typed to the
 * kernel. OnInitDialog creates the two edits, the prompt, the hidden warning and the Submit
 * button, then calls SelectKind(0), which needs the edits and the prompt to exist already. Clicks
 * in the left column pick a kind through SelectKind, which repaints the column and changes the
 * prompt and the placeholder. OnSubmit reads both edits, treating a shown placeholder as empty,
 * calls the kernel's Feedback and reports the outcome through ShowMessage, which uses the hook
 * when one is set and the kit's message box otherwise.
 */
#include "ui/app/CFeedBack.h"

#include <algorithm>

#include <QMouseEvent>
#include <QPainter>
#include <QPlainTextEdit>

#include "kernel/IQuorelKernel.h"
#include "ui/app/UiUtils.h"
#include "ui/kit/CQoButton.h"
#include "ui/kit/CQoEdit.h"
#include "ui/kit/CQoMessageBox.h"
#include "ui/kit/QoListPaint.h"
#include "ui/kit/QoLook.h"

namespace {

constexpr int kWidth = 540;
constexpr int kHeight = 332;
constexpr unsigned kBandImage = 458;
constexpr unsigned kIconImage = 372;
constexpr unsigned kEditBorder = 316;
constexpr unsigned kEditHoverBorder = 315;

struct Kind {
  const char* label;
  const char* prompt;
  const char* placeholder;
};
// Indexed by kind_: label is both the tab's text and the kind sent to the kernel, prompt goes
// above the message edit, and placeholder goes inside it.
const Kind kKinds[4] = {
    {"Suggestion", "Have some suggestions? Please tell our product manager!",
     "Your feedback is the best support to us."},
    {"Bug", "Have some bugs?  Please tell our software developer!",
     "Your feedback is the best support to us."},
    {"Bad UE", "Have bad user experience?  Please tell our product designer!",
     "Your feedback is the best support to us."},
    {"Other", "Say what you want to say", "We will receive all the messages from you!"},
};

// Tab i spans x 1 to 96 and one kTabHeight band starting at kTabTop; tab 1, for example, spans y
// 71 to 107.
QRect TabRect(int i) {
  return QRect(QPoint(1, CFeedBack::kTabTop + CFeedBack::kTabHeight * i),
               QPoint(96, CFeedBack::kTabTop + CFeedBack::kTabHeight * (i + 1) - 1));
}

}  // namespace

CFeedBack::CFeedBack(qn::IQuorelKernel* kernel, QWidget* parent)
    : CQoDialog(parent), kernel_(kernel) {
  setWindowTitle(QStringLiteral("QoFeedBackDlg"));
  setObjectName(QStringLiteral("QoFeedBackDlg"));
}

CFeedBack::~CFeedBack() = default;

bool CFeedBack::OnInitDialog() {
  CQoDialog::OnInitDialog();
  band_.LoadFromResource(kBandImage, QStringLiteral("PNG"));
  icon_.LoadFromResource(kIconImage, QStringLiteral("PNG"));
  resize(kWidth, kHeight);
  CreateCloseButton(qolook::kCloseSize, qolook::kCloseNormal, qolook::kCloseHover,
                    qolook::kClosePressed, qolook::kCloseFocus);
  // Both edits get the same normal and hover border images, each with 3-pixel margins.
  const QMargins margins(3, 3, 3, 3);
  message_ = new CQoEdit(this, true);
  contact_ = new CQoEdit(this);
  for (CQoEdit* e : {message_, contact_}) {
    e->SetBorderImage(kEditBorder, QStringLiteral("PNG"), &margins);
    e->SetHoverBorderImage(kEditHoverBorder, QStringLiteral("PNG"), &margins);
  }
  message_->setGeometry(137, 78, 377, 91);
  contact_->setGeometry(137, 232, 377, 22);
  prompt_ = new QLabel(this);
  prompt_->setGeometry(137, 52, 380, 23);
  auto* contact_label = new QLabel(
      QStringLiteral("Plesase leave your email so that we can contact with you!"), this);
  contact_label->setGeometry(137, 205, 369, 16);
  warning_ = new QLabel(QStringLiteral("Please edit some suggestions"), this);
  warning_->setStyleSheet(QStringLiteral("color: #FF0000"));
  // At least as wide as its text: the room the layout names is too narrow
  // for the interface font.
  warning_->setGeometry(135, 174, std::max(143, qolist::TextWidth(font(), warning_->text()) + 2), 23);
  warning_->hide();
  submit_ = new CQoButton(QStringLiteral("Submit"), this);
  submit_->SetImages(qolook::kPushNormal, qolook::kPushHover, qolook::kPushPressed, 0,
                     QStringLiteral("PNG"), nullptr);
  submit_->SetButtonType(CQoButton::kPush);
  // Anchored to the bottom-right corner, which puts it at x 444, y 292 in the 540 by 332 dialog.
  submit_->setGeometry(kWidth - 96, kHeight - 40, 80, 28);
  connect(submit_, &QAbstractButton::clicked, this, &CFeedBack::OnSubmit);
  // Must come after message_ and prompt_ are created, since SelectKind writes to both.
  SelectKind(0);
  return true;
}

void CFeedBack::DrawClient(QPainter* p, int cx, int cy) {
  band_.DrawStretched(p, QRect(0, 0, cx, 34));
  icon_.DrawStretched(p, QRect(0, 0, 36, 33));
  DrawSideBorders(p, cx, cy, QoColor(0x8E8E8E));
  p->setPen(Qt::white);
  // The title runs from the icon's right edge up to the close button and is cut short with an
  // ellipsis when it does not fit.
  QRect title(36, 7, cx - 36 - qolook::kCloseSize, 20);
  p->drawText(title, Qt::TextSingleLine | Qt::AlignVCenter | Qt::AlignLeft,
              p->fontMetrics().elidedText(QStringLiteral("Feedback"), Qt::ElideRight,
                                          title.width()));
  p->fillRect(1, 34, 96, cy - 35, QoColor(0xF7F1E7));
  // The selected tab is filled white and drawn one pixel wider than the column fill.
  p->fillRect(1, kTabTop + kTabHeight * kind_, 97, kTabHeight, Qt::white);
  p->setPen(QoColor(0xAE8035));
  for (int i = 0; i < 4; ++i) {
    p->drawText(TabRect(i), Qt::AlignCenter | Qt::TextSingleLine,
                QString::fromLatin1(kKinds[i].label));
  }
}

void CFeedBack::SelectKind(int index) {
  // Out-of-range indexes are ignored, so kind_ stays between 0 and 3 and OnSubmit can index kKinds
  // with it safely.
  if (index < 0 || index > 3) return;
  kind_ = index;
  // Repaints the whole tab column, which covers both the old and the new highlight.
  update(QRect(1, kTabTop, 97, kTabHeight * 4));
  message_->SetPlaceholder(QString::fromLatin1(kKinds[index].placeholder));
  // The placeholder goes back only when nothing is typed and the edit has no focus, so switching
  // kinds never replaces what the user wrote.
  if (message_->GetText().trimmed().isEmpty() && !message_->hasFocus()) {
    message_->ShowPlaceholder(true);
  }
  prompt_->setText(QString::fromLatin1(kKinds[index].prompt));
}

void CFeedBack::mousePressEvent(QMouseEvent* event) {
  const QPoint pos = event->position().toPoint();
  for (int i = 0; i < 4; ++i) {
    // The tabs do not overlap, so a press selects at most one of them; the press then still goes
    // on to the base dialog.
    if (event->button() == Qt::LeftButton && TabRect(i).contains(pos)) SelectKind(i);
  }
  CQoDialog::mousePressEvent(event);
}

void CFeedBack::ShowMessage(const QString& text) {
  // While a hook is set, no modal box is opened.
  if (message_hook_) {
    message_hook_(text);
    return;
  }
  CQoMessageBox box(text, QStringLiteral("Feedback"), CQoMessageBox::kStyleOk, nullptr);
  box.DoModal();
}

void CFeedBack::OnSubmit() {
  // A shown placeholder is the edit's hint, not input, so it counts as nothing typed.
  QString message = message_->IsPlaceholderShown() ? QString() : message_->GetText();
  // Only line breaks count as nothing typed.
  QString without_breaks = message;
  without_breaks.remove(QLatin1Char('\n')).remove(QLatin1Char('\r'));
  // For example, a message made only of line breaks is refused here, while one made only of spaces
  // is sent.
  if (without_breaks.isEmpty()) {
    warning_->show();
    return;
  }
  warning_->hide();
  QString contact = contact_->IsPlaceholderShown() ? QString() : contact_->GetText();
  // Starts as a failure, so a null kernel leads to the generic could-not-be-sent message.
  qn::err_t err = qn::ERR_NOT_STARTUP;
  if (kernel_ != nullptr) {
    err = kernel_->Feedback(kKinds[kind_].label, mirabel::GetProductVersionString().toStdString(),
                            message.toStdString(), contact.toStdString());
  }
  if (err != qn::ERR_SUCCESS) {
    // Not sent: say so and keep the text for another try.
    ShowMessage(err == qn::ERR_REFUSED
                    ? QStringLiteral("Your feedback could not be sent: no report host is set")
                    : QStringLiteral("Your feedback could not be sent. Please try again later"));
    return;
  }
  ShowMessage(QStringLiteral("Summit successful. Thanks for your feedback"));
  // The dialog closes only after the thank-you message has been shown.
  done(qolook::kIdOk);
}
