// The General settings page: the account token, the device name, starting at
// login, balloon tips and what the main window's close button does ("dwExit":
// 0 tray, 1 exit, 2 ask showing tray, 3 ask showing exit).
#ifndef MIRABEL_UI_APP_C_SET_PAGE0_H_
#define MIRABEL_UI_APP_C_SET_PAGE0_H_

#include <QLabel>
#include <QString>
#include <cstdint>
#include <functional>

#include "ui/app/CSetPageBase.h"

class CQoButton;
class CQoEdit;

class CSetPage0 : public CSetPageBase {
  Q_OBJECT

 public:
  enum {
    kIdToken = 1075,
    kIdShowToken = 1076,
    kIdDevice = 1077,
    kIdStartup = 1079,
    kIdBalloon = 1018,
    kIdRemember = 1092,
    kIdMinimise = 1088,
    kIdExit = 1089
  };

  CSetPage0(qn::IQuorelKernel* kernel, QWidget* parent);
  ~CSetPage0() override;

  bool OnInitDialog() override;
  bool IsChanged() const override;
  bool Apply() override { return ApplyGeneral(); }
  bool ApplyGeneral();

  // Run with the new flag when the balloon-tip option was applied (the main
  // window keeps it).
  void SetBalloonHook(std::function<void(bool)> fn) { balloon_hook_ = std::move(fn); }

  // The token rules: letters and digits only, at least 8. "" when it passes,
  // else the hint naming the rule.
  static QString CheckTokenText(const QString& token);

  // For the tests.
  CQoButton* button(int id) const;
  CQoEdit* edit(int id) const;
  QString HintText() const { return hint_->text(); }
  bool HintIsError() const { return token_error_; }
  uint32_t exit_value() const { return exit_; }

 private:
  void ReadControls();
  void OnRememberToggled();
  bool CheckToken();

  QString token_, saved_token_;
  QString device_, saved_device_;
  bool startup_ = false, saved_startup_ = false;
  bool balloon_ = true, saved_balloon_ = true;
  uint32_t exit_ = 2, saved_exit_ = 2;
  bool token_error_ = false;
  QChar password_char_;
  std::function<void(bool)> balloon_hook_;

  CQoEdit* token_edit_ = nullptr;
  CQoEdit* device_edit_ = nullptr;
  CQoButton* show_token_ = nullptr;
  CQoButton* startup_box_ = nullptr;
  CQoButton* balloon_box_ = nullptr;
  CQoButton* remember_box_ = nullptr;
  CQoButton* minimise_radio_ = nullptr;
  CQoButton* exit_radio_ = nullptr;
  QLabel* hint_ = nullptr;
};

#endif  // MIRABEL_UI_APP_C_SET_PAGE0_H_
