// The Advanced settings page: the folder in which this device keeps backups of
// other devices, the automatic update check, and the buttons that open the
// update and feedback dialogs.
#ifndef MIRABEL_UI_APP_C_SET_PAGE2_H_
#define MIRABEL_UI_APP_C_SET_PAGE2_H_

#include <QString>
#include <functional>

#include "ui/app/CSetPageBase.h"

class CQoButton;
class CQoEdit;

class CSetPage2 : public CSetPageBase {
  Q_OBJECT

 public:
  enum { kIdChange = 1000, kIdAutoUpdate = 1001, kIdFeedback = 1002, kIdUpdate = 1023 };

  CSetPage2(qn::IQuorelKernel* kernel, QWidget* parent);
  ~CSetPage2() override;

  bool OnInitDialog() override;
  bool IsChanged() const override;
  bool Apply() override { return ApplyAdvanced(); }
  bool ApplyAdvanced();

  // The folder chooser (default: the desktop's folder dialog owned by the page).
  void SetFolderChooser(std::function<QString(QWidget*)> fn) { chooser_ = std::move(fn); }
  // What the Update and Feedback buttons open (the main window passes openers
  // that know how to answer the update dialog).
  void SetUpdateOpener(std::function<void()> fn) { open_update_ = std::move(fn); }
  void SetFeedbackOpener(std::function<void()> fn) { open_feedback_ = std::move(fn); }

  CQoButton* button(int id) const;
  QString BackupFolderText() const;

 private:
  void OnChange();

  bool auto_update_ = false, saved_auto_update_ = false;
  QString backup_, saved_backup_;
  std::function<QString(QWidget*)> chooser_;
  std::function<void()> open_update_;
  std::function<void()> open_feedback_;

  CQoEdit* backup_edit_ = nullptr;
  CQoButton* change_ = nullptr;
  CQoButton* auto_box_ = nullptr;
  CQoButton* update_ = nullptr;
  CQoButton* feedback_ = nullptr;
};

#endif  // MIRABEL_UI_APP_C_SET_PAGE2_H_
