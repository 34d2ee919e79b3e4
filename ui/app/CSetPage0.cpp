/*
 * The General settings page keeps a working and a saved copy of each option, and IsChanged
 * compares the pairs to drive the apply state. OnInitDialog loads the saved values from the
 * options file, the login-start entry and the kernel, builds the controls and wires each one to
 * update its working value. ApplyGeneral stores only the options that differ, each in its own
 * store, and copies a value into its saved copy only when storing succeeded. The close behaviour
 * is one number set by two controls: the remember box picks 0/1 against 2/3, and the radios pick
 * tray or exit.
 */
#include "ui/app/CSetPage0.h"

#include <QLineEdit>

#include "kernel/IQuorelKernel.h"
#include "ui/app/CRegisterKey.h"
#include "ui/app/CStartupRunEx.h"
#include "ui/kit/CQoButton.h"
#include "ui/kit/CQoEdit.h"
#include "ui/kit/QoLook.h"

namespace {

constexpr unsigned kEditBorder = 316;
constexpr unsigned kEditHoverBorder = 315;

// Radios are auto-exclusive, so checking one unchecks its sibling; check boxes toggle on their
// own. All are checkable, so isChecked already holds the new state when the clicked handlers run.
CQoButton* MakeBox(QWidget* parent, const QString& text, QRect rect, bool radio) {
  auto* b = new CQoButton(text, parent);
  b->setCheckable(true);
  if (radio) {
    b->SetCheckImages(qolook::kRadioUnchecked, qolook::kRadioUncheckedHover,
                      qolook::kRadioChecked, qolook::kRadioCheckedHover, QStringLiteral("PNG"));
    b->SetButtonType(CQoButton::kRadio);
    b->setAutoExclusive(true);
  } else {
    b->SetCheckImages(qolook::kCheckUnchecked, qolook::kCheckUncheckedHover,
                      qolook::kCheckChecked, qolook::kCheckCheckedHover, QStringLiteral("PNG"));
    b->SetButtonType(CQoButton::kCheckBox);
  }
  b->setGeometry(rect);
  return b;
}

}  // namespace

CSetPage0::CSetPage0(qn::IQuorelKernel* kernel, QWidget* parent) : CSetPageBase(kernel, parent) {
  CStartupRunEx run;
  // The login-start state comes from the system entry, not the options file; an entry that cannot
  // be opened counts as off.
  saved_startup_ = startup_ = run.Open() && run.IsSet();
}

CSetPage0::~CSetPage0() = default;

// The character check comes first: "abc-1234" fails on the dash, "abc123" fails as too short and
// "abcd1234" passes. An empty token has nothing to reject and fails on length.
QString CSetPage0::CheckTokenText(const QString& token) {
  for (QChar c : token) {
    bool alnum = (c >= QLatin1Char('a') && c <= QLatin1Char('z')) ||
                 (c >= QLatin1Char('A') && c <= QLatin1Char('Z')) ||
                 (c >= QLatin1Char('0') && c <= QLatin1Char('9'));
    if (!alnum) return QStringLiteral("Illegal character(alphanumeric characters)");
  }
  if (token.size() < 8) return QStringLiteral("Token is to short");
  return QString();
}

bool CSetPage0::OnInitDialog() {
  CQoDialog::OnInitDialog();
  setWindowTitle(QStringLiteral("General"));
  {
    CRegisterKey key;
    saved_exit_ = exit_ = key.ExitMode();
    saved_balloon_ = balloon_ = key.BalloonTips();
  }
  const QMargins margins(3, 3, 3, 3);
  auto make_edit = [&](QRect rect) {
    auto* e = new CQoEdit(this);
    e->SetBorderImage(kEditBorder, QStringLiteral("PNG"), &margins);
    e->SetHoverBorderImage(kEditHoverBorder, QStringLiteral("PNG"), &margins);
    e->setGeometry(rect);
    return e;
  };
  (new QLabel(QStringLiteral("Sync Token："), this))->setGeometry(29, 28, 84, 18);
  token_edit_ = make_edit(QRect(128, 24, 158, 23));
  token_edit_->SetPasswordChar(QChar(0x25CF));
  password_char_ = token_edit_->GetPasswordChar();
  show_token_ = MakeBox(this, QStringLiteral("Show token"), QRect(312, 28, 90, 16), false);
  hint_ = new QLabel(QStringLiteral("Keep the same token of your devices for auto-discovering"),
                     this);
  hint_->setGeometry(29, 57, 401, 20);
  hint_->setStyleSheet(QStringLiteral("color: #666666"));
  (new QLabel(QStringLiteral("Device Name："), this))->setGeometry(29, 86, 95, 16);
  device_edit_ = make_edit(QRect(128, 83, 158, 23));
  startup_box_ = MakeBox(this, QStringLiteral("Launch Mirabel at computer startup"),
                         QRect(129, 120, 280, 16), false);
  balloon_box_ = MakeBox(this, QStringLiteral("Show balloontip"), QRect(129, 148, 300, 16), false);
  remember_box_ = MakeBox(this, QStringLiteral("When you close main panel："),
                          QRect(129, 176, 200, 16), false);
  minimise_radio_ = MakeBox(this, QStringLiteral("Minimize to system tray without exiting"),
                            QRect(144, 200, 250, 16), true);
  exit_radio_ = MakeBox(this, QStringLiteral("Exit program"), QRect(144, 225, 100, 16), true);

  // 0 and 1 mean a remembered choice, so the box is checked and the radios are enabled. 0 and 2
  // check the tray radio, 1 and 3 the exit radio; 3, for example, shows exit checked but greyed.
  remember_box_->setChecked(exit_ < 2);
  minimise_radio_->setEnabled(exit_ < 2);
  exit_radio_->setEnabled(exit_ < 2);
  (exit_ == 0 || exit_ == 2 ? minimise_radio_ : exit_radio_)->setChecked(true);
  startup_box_->setChecked(startup_);
  balloon_box_->setChecked(balloon_);

  // Without a kernel the token and device stay empty in both copies, so they count as changed only
  // once the user types.
  if (kernel_ != nullptr) {
    saved_token_ = token_ = QString::fromStdString(kernel_->GetAccountName());
    saved_device_ = device_ = QString::fromStdString(kernel_->GetDeviceName());
  }
  token_edit_->SetText(token_);
  device_edit_->SetText(device_);

  connect(startup_box_, &QAbstractButton::clicked, this, [this] {
    startup_ = startup_box_->isChecked();
    UpdateApplyState();
  });
  connect(balloon_box_, &QAbstractButton::clicked, this, [this] {
    balloon_ = balloon_box_->isChecked();
    UpdateApplyState();
  });
  connect(remember_box_, &QAbstractButton::clicked, this, [this] { OnRememberToggled(); });
  // With the box checked, tray gives 0 and exit gives 1; otherwise tray gives 2 and exit gives 3.
  connect(minimise_radio_, &QAbstractButton::clicked, this, [this] {
    exit_ = remember_box_->isChecked() ? 0 : 2;
    UpdateApplyState();
  });
  connect(exit_radio_, &QAbstractButton::clicked, this, [this] {
    exit_ = remember_box_->isChecked() ? 1 : 3;
    UpdateApplyState();
  });
  connect(show_token_, &QAbstractButton::clicked, this, [this] {
    token_edit_->SetPasswordChar(show_token_->isChecked() ? QChar() : password_char_);
    token_edit_->update();
  });
  // Either edit re-reads both fields; nothing is stored until apply.
  for (CQoEdit* e : {token_edit_, device_edit_}) {
    connect(e->GetLineEdit(), &QLineEdit::textChanged, this, [this] {
      ReadControls();
      UpdateApplyState();
    });
  }
  return true;
}

// Keeps the chosen side while moving between halves: checking turns 2 into 0 and 3 into 1,
// unchecking turns 0 into 2 and 1 into 3.
void CSetPage0::OnRememberToggled() {
  bool checked = remember_box_->isChecked();
  if (checked && exit_ >= 2) exit_ -= 2;
  if (!checked && exit_ < 2) exit_ += 2;
  minimise_radio_->setEnabled(checked);
  exit_radio_->setEnabled(checked);
  UpdateApplyState();
}

void CSetPage0::ReadControls() {
  token_ = token_edit_->GetText();
  device_ = device_edit_->GetText();
}

bool CSetPage0::IsChanged() const {
  return token_ != saved_token_ || device_ != saved_device_ || startup_ != saved_startup_ ||
         balloon_ != saved_balloon_ || exit_ != saved_exit_;
}

// saved_token_ takes the new token whatever SetAccount returns, since its result is dropped.
bool CSetPage0::CheckToken() {
  QString error = CheckTokenText(token_);
  token_error_ = !error.isEmpty();
  hint_->setStyleSheet(token_error_ ? QStringLiteral("color: #FF0000")
                                    : QStringLiteral("color: #666666"));
  if (token_error_) {
    hint_->setText(error);
    return false;
  }
  hint_->setText(QStringLiteral("The device with same token can find each other"));
  if (token_ != saved_token_ && kernel_ != nullptr) {
    (void)kernel_->SetAccount(token_.toUtf8().constData(), "");  // the kernel logs a failure
    saved_token_ = token_;
  }
  return true;
}

// Applies login start, close behaviour, balloon tips, device and then token. An empty device name
// returns false before the token is tried, and what was stored before it stays stored. A failed
// login-start change shows a message but does not make the result false.
bool CSetPage0::ApplyGeneral() {
  ReadControls();
  if (startup_ != saved_startup_) {
    CStartupRunEx run;
    if (run.Open() && (startup_ ? run.Set() : run.Delete())) {
      saved_startup_ = startup_;
    } else {
      ShowMessage(QStringLiteral("Cannot change the start at login setting"));
    }
  }
  if (exit_ != saved_exit_) {
    CRegisterKey key;
    if (key.SetExitMode(exit_)) saved_exit_ = exit_;
  }
  if (balloon_ != saved_balloon_) {
    CRegisterKey key;
    if (key.SetBalloonTips(balloon_)) {
      saved_balloon_ = balloon_;
      // The hook runs only after the file write succeeded, so the main window's flag matches the
      // stored value.
      if (balloon_hook_) balloon_hook_(balloon_);
    }
  }
  if (device_ != saved_device_) {
    if (device_.isEmpty()) {
      ShowMessage(QStringLiteral("Device name can not be empty!"));
      return false;
    }
    if (kernel_ != nullptr) {
      (void)kernel_->SetDeviceName(device_.toUtf8().constData());  // the kernel logs a failure
    }
    saved_device_ = device_;
  }
  bool ok = true;
  if (token_ != saved_token_) {
    ok = CheckToken();
    if (!ok) ShowMessage(QStringLiteral("Failed to change the token！"));
  }
  // After a failed step the apply state still shows the differences left unsaved.
  UpdateApplyState();
  return ok;
}

CQoButton* CSetPage0::button(int id) const {
  switch (id) {
    case kIdShowToken:
      return show_token_;
    case kIdStartup:
      return startup_box_;
    case kIdBalloon:
      return balloon_box_;
    case kIdRemember:
      return remember_box_;
    case kIdMinimise:
      return minimise_radio_;
    case kIdExit:
      return exit_radio_;
    default:
      return nullptr;
  }
}

CQoEdit* CSetPage0::edit(int id) const {
  return id == kIdToken ? token_edit_ : id == kIdDevice ? device_edit_ : nullptr;
}
