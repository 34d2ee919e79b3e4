/*
 * Builds and runs the first-run token dialog, along with the static step that decides whether
 * start-up needs it. AskAccount skips the dialog when the kernel already holds a long enough
 * account name. Otherwise it runs the dialog modally and stores the accepted token through the
 * kernel. Inside the dialog, OnNext checks the edit's text with CheckToken, then either shows
 * exactly one of two error labels or saves the token and accepts. Enter is routed to OnNext, and
 * closing goes through reject's quit question.
 */
#include "ui/app/CWizardSetUp.h"

#include <QByteArray>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMargins>
#include <QPainter>

#include "kernel/IQuorelKernel.h"
#include "kernel/utils/Log.h"
#include "ui/app/CAutoCheckUpdate.h"
#include "ui/app/DialogMessage.h"
#include "ui/kit/CQoButton.h"
#include "ui/kit/CQoEdit.h"
#include "ui/kit/CQoMessageBox.h"
#include "ui/kit/QoLook.h"

namespace {

constexpr int kWidth = 400;
constexpr int kHeight = 210;
constexpr unsigned kBackgroundImage = 499;
constexpr unsigned kPictureImage = 501;
constexpr unsigned kNextNormal = 503, kNextHover = 502, kNextPressed = 502;
constexpr unsigned kEditButtonImage = 504;
constexpr int kNextWidth = 90, kNextHeight = 38;
const QPoint kEditPos(36, 74);
const QSize kEditSize(327, 22);
const QRect kShowTokenRect(278, 110, 90, 18);
// The error line lies left of the Next button (x 155), below the edit, and
// wraps onto a second line there rather than running under the button.
const QRect kErrorRect(35, 104, 115, 36);
const QChar kMask(0x25CF);

bool IsAsciiAlnum(QChar c) {
  const ushort u = c.unicode();
  // Only ASCII ranges pass; an accented or non-Latin letter fails here.
  return (u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || (u >= '0' && u <= '9');
}

// Both error labels share one rectangle, so a caller must hide one before showing the other.
QLabel* MakeErrorText(QWidget* parent, const QString& text) {
  QLabel* label = new QLabel(text, parent);
  label->setGeometry(kErrorRect);
  label->setWordWrap(true);
  label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  QPalette palette = label->palette();
  palette.setColor(QPalette::WindowText, QoColor(0x0000FF));  // red
  label->setPalette(palette);
  label->setAttribute(Qt::WA_TranslucentBackground);
  label->hide();
  return label;
}

}  // namespace

CWizardSetUp::TokenCheck CWizardSetUp::CheckToken(const QString& token) {
  for (QChar c : token) {
    // Characters are checked before length, so "ab-" reports kTokenNotAlnum although it is also
    // too short.
    if (!IsAsciiAlnum(c)) return kTokenNotAlnum;
  }
  if (token.size() < kMinTokenLength) return kTokenTooShort;
  return kTokenOk;
}

bool CWizardSetUp::AskAccount(qn::IQuorelKernel* kernel, QWidget* owner) {
  if (kernel == nullptr) return true;
  // The stored name is measured in bytes; the cast avoids a signed/unsigned comparison with the
  // int constant.
  if (kernel->GetAccountName().size() >= static_cast<size_t>(kMinTokenLength)) return true;
  CWizardSetUp wizard(owner);
  if (wizard.DoModal() != qolook::kIdOk) return false;
  // CheckToken admits only ASCII, so the UTF-8 bytes match the characters one for one.
  const QByteArray token = wizard.GetToken().toUtf8();
  if (!token.isEmpty()) {
    // The user cannot act on a failure here; the log names the code only.
    const qn::err_t err = kernel->SetAccount(token.constData(), "");
    if (err != qn::ERR_SUCCESS) QN_LOG_ERROR("Storing the account failed : %d", static_cast<int>(err));
  }
  return true;
}

CWizardSetUp::CWizardSetUp(QWidget* parent) : CQoDialog(parent) {}

CWizardSetUp::~CWizardSetUp() = default;

bool CWizardSetUp::OnInitDialog() {
  CQoDialog::OnInitDialog();
  setWindowTitle(QStringLiteral("Mirabel"));
  // A missing image is told to the skin watcher and draws nothing.
  (void)background_.LoadFromResource(kBackgroundImage, QStringLiteral("PNG"));
  (void)picture_.LoadFromResource(kPictureImage, QStringLiteral("PNG"));
  setFixedSize(kWidth, kHeight);
  CreateCloseButton(qolook::kSmallCloseSize, qolook::kSmallCloseNormal, qolook::kSmallCloseHover,
                    qolook::kSmallClosePressed, qolook::kSmallCloseFocus);

  const QMargins margins(3, 3, 3, 3);
  edit_ = new CQoEdit(this);
  edit_->setObjectName(QStringLiteral("1075"));
  edit_->SetBorderImage(qolook::kEditBorder, QStringLiteral("PNG"), &margins);
  edit_->SetHoverBorderImage(qolook::kEditBorderHover, QStringLiteral("PNG"), &margins);
  edit_->SetButtonImage(kEditButtonImage, false);
  edit_->SetParentBackground(BackBuffer(), this);
  edit_->setGeometry(QRect(kEditPos, kEditSize));
  edit_->SetPasswordChar(kMask);
  // The mask is read back from the edit, so OnShowToken restores exactly what the edit holds.
  saved_password_char_ = edit_->GetPasswordChar();
  edit_->SetPlaceholder(QStringLiteral("At least 8 characters"));
  edit_->ShowPlaceholder(true);

  next_ = new CQoButton(this);
  next_->SetButtonType(CQoButton::kPush);
  next_->SetImages(kNextNormal, kNextHover, kNextPressed, 0, QStringLiteral("PNG"), nullptr);
  next_->SetParentBackground(BackBuffer(), this);
  // Neither button becomes a default button, so Enter reaches keyPressEvent instead of clicking
  // one.
  next_->setAutoDefault(false);
  // (400 - 90) / 2 = 155 and 210 - 63 - 38 = 109, which centres Next near the bottom, right of the
  // error rectangle that ends at x 150.
  next_->setGeometry((kWidth - kNextWidth) / 2, kHeight - 63 - kNextHeight, kNextWidth, kNextHeight);
  connect(next_, &QPushButton::clicked, this, &CWizardSetUp::OnNext);

  show_token_ = new CQoButton(QStringLiteral("Show token"), this);
  show_token_->SetButtonType(CQoButton::kCheckBox);
  show_token_->SetCheckImages(qolook::kCheckUnchecked, qolook::kCheckUncheckedHover,
                              qolook::kCheckChecked, qolook::kCheckCheckedHover, QStringLiteral("PNG"));
  show_token_->SetTextColor(QoColor(0xFFFFFF));
  show_token_->SetParentBackground(BackBuffer(), this);
  show_token_->setAutoDefault(false);
  show_token_->setGeometry(kShowTokenRect);
  connect(show_token_, &QPushButton::clicked, this, &CWizardSetUp::OnShowToken);

  too_short_ = MakeErrorText(this, QStringLiteral("At least 8 characters"));
  not_alnum_ = MakeErrorText(this, QStringLiteral("Only alphanumeric characters"));
  return true;
}

void CWizardSetUp::DrawClient(QPainter* painter, int cx, int cy) {
  background_.DrawStretched(painter, QRect(0, 0, cx, cy));
  picture_.DrawAt(painter, 36, 50);
}

void CWizardSetUp::OnNext() {
  // While the placeholder shows, the text counts as empty, so CheckToken("") gives kTokenTooShort.
  const QString text = edit_->IsPlaceholderShown() ? QString() : edit_->GetText();
  switch (CheckToken(text)) {
    // Each branch hides the other label, so only one error line shows at a time.
    case kTokenNotAlnum:
      too_short_->hide();
      not_alnum_->show();
      return;
    case kTokenTooShort:
      not_alnum_->hide();
      too_short_->show();
      return;
    case kTokenOk:
      break;
  }
  CAutoCheckUpdate auto_update;
  if (!auto_update.IsEnabled()) (void)auto_update.Enable();  // an option; not shown on failure
  // The token is stored before accept() so that GetToken reads it once DoModal returns.
  token_ = text;
  accept();
}

void CWizardSetUp::OnShowToken() {
  edit_->SetPasswordChar(show_token_->isChecked() ? QChar() : saved_password_char_);
  // Focus goes back to the editor after the click on the box, so typing can go on.
  edit_->GetEditor()->setFocus();
}

void CWizardSetUp::reject() {
  // Only an explicit No keeps the dialog open; Yes or closing the box cancels it.
  if (mirabel::ShowDialogMessage(this, QStringLiteral("Do you want to quit?"),
                                 CQoMessageBox::kStyleYesNo) == CQoMessageBox::kIdNo) {
    return;
  }
  CQoDialog::reject();
}

void CWizardSetUp::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
    // Enter runs the same check as the Next button, whatever widget has focus.
    OnNext();
    event->accept();
    return;
  }
  CQoDialog::keyPressEvent(event);
}
