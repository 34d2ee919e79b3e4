// The first-run dialog: asks for the account token that lets this user's
// devices find and trust each other. The token is at least eight ASCII
// letters and digits; it is masked while typed unless "Show token" is
// checked. Next (or Enter anywhere in the dialog) checks it and shows one red
// line under the field saying what is wrong, or closes the dialog with
// qolook::kIdOk after switching the automatic update check on. The close
// button and Esc ask "Do you want to quit?"; every answer but No ends the
// dialog with qolook::kIdCancel.
//
// The token is a secret: it is never logged, and shown in clear only while
// the user asks for it.
#ifndef MIRABEL_UI_APP_C_WIZARD_SET_UP_H_
#define MIRABEL_UI_APP_C_WIZARD_SET_UP_H_

#include <QChar>
#include <QString>

#include "ui/kit/CQoDialog.h"
#include "ui/kit/CSkinImage.h"

class CQoButton;
class CQoEdit;
class QLabel;

namespace qn {
class IQuorelKernel;
}

class CWizardSetUp : public CQoDialog {
  Q_OBJECT

 public:
  enum TokenCheck { kTokenOk, kTokenTooShort, kTokenNotAlnum };
  static constexpr int kMinTokenLength = 8;
  static constexpr int kIdNext = 1002;
  static constexpr int kIdTokenEdit = 1075;
  static constexpr int kIdShowToken = 1076;

  // What is wrong with |token| (kTokenOk when nothing is): any character
  // outside A-Z, a-z and 0-9 first, then a length under eight. There is no
  // upper limit.
  static TokenCheck CheckToken(const QString& token);

  // Start-up's first-run step: true when |kernel| already holds an account
  // name of eight bytes or more, or when the user entered a token now (it is
  // then stored as the account, with an empty password); false when the user
  // gave up. A null kernel needs no account.
  static bool AskAccount(qn::IQuorelKernel* kernel, QWidget* owner = nullptr);

  explicit CWizardSetUp(QWidget* parent = nullptr);
  ~CWizardSetUp() override;

  // The accepted token (empty before the dialog ends with OK).
  QString GetToken() const { return token_; }

  bool OnInitDialog() override;
  void DrawClient(QPainter* painter, int cx, int cy) override;

  CQoEdit* GetTokenEdit() const { return edit_; }
  CQoButton* GetNextButton() const { return next_; }
  CQoButton* GetShowTokenBox() const { return show_token_; }
  QLabel* GetTooShortText() const { return too_short_; }
  QLabel* GetNotAlnumText() const { return not_alnum_; }

 public slots:
  // Asks whether to quit; every answer but No cancels the dialog.
  void reject() override;
  // Checks the token; closes the dialog with OK when it is good.
  void OnNext();
  void OnShowToken();

 protected:
  void keyPressEvent(QKeyEvent* event) override;

 private:
  CSkinImage background_;
  CSkinImage picture_;
  CQoEdit* edit_ = nullptr;
  CQoButton* next_ = nullptr;
  CQoButton* show_token_ = nullptr;
  QLabel* too_short_ = nullptr;
  QLabel* not_alnum_ = nullptr;
  QChar saved_password_char_;
  QString token_;
};

#endif  // MIRABEL_UI_APP_C_WIZARD_SET_UP_H_
