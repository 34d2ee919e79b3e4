/*
 * Runs the Advanced settings page, keeping a working copy that the controls change and a saved
 * copy of what was last stored, both for the update check and for the backup folder. The
 * constructor reads the update option and sets default openers. OnInitDialog builds the controls
 * and reads the backup folder from the kernel; after that every change calls UpdateApplyState.
 * ApplyAdvanced stores only the values that differ, and a saved copy moves forward only when its
 * store succeeds, so a failed value keeps IsChanged true.
 */
#include "ui/app/CSetPage2.h"

#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>

#include "kernel/IQuorelKernel.h"
#include "ui/app/CAutoCheckUpdate.h"
#include "ui/app/CCheckUpDate.h"
#include "ui/app/CFeedBack.h"
#include "ui/app/UiUtils.h"
#include "ui/kit/CQoButton.h"
#include "ui/kit/CQoEdit.h"
#include "ui/kit/QoLook.h"

namespace {

constexpr unsigned kEditBorder = 316;
constexpr unsigned kEditHoverBorder = 315;

}  // namespace

CSetPage2::CSetPage2(qn::IQuorelKernel* kernel, QWidget* parent)
    : CSetPageBase(kernel, parent), chooser_(&mirabel::BrowseForFolder) {
  CAutoCheckUpdate option;
  // Working and saved copies start equal, so a fresh page reports no change.
  saved_auto_update_ = auto_update_ = option.IsEnabled();
  open_update_ = [] {
    CCheckUpDate dlg;
    dlg.DoModal();
  };
  // The kernel pointer is captured by value, so the feedback dialog gets the kernel the page was
  // built with.
  open_feedback_ = [kernel] {
    CFeedBack dlg(kernel);
    dlg.DoModal();
  };
}

CSetPage2::~CSetPage2() = default;

bool CSetPage2::OnInitDialog() {
  CQoDialog::OnInitDialog();
  setWindowTitle(QStringLiteral("Advanced"));
  auto make_push = [this](const QString& text, QRect rect) {
    auto* b = new CQoButton(text, this);
    b->SetImages(qolook::kPushNormal, qolook::kPushHover, qolook::kPushPressed, 0,
                 QStringLiteral("PNG"), nullptr);
    b->SetButtonType(CQoButton::kPush);
    b->setGeometry(rect);
    return b;
  };
  (new QLabel(QStringLiteral("Backup Folder："), this))->setGeometry(20, 31, 101, 18);
  const QMargins margins(3, 3, 3, 3);
  backup_edit_ = new CQoEdit(this);
  backup_edit_->SetBorderImage(kEditBorder, QStringLiteral("PNG"), &margins);
  backup_edit_->SetHoverBorderImage(kEditHoverBorder, QStringLiteral("PNG"), &margins);
  backup_edit_->setGeometry(126, 29, 192, 23);
  // Read-only, so the folder changes only through OnChange, which accepts existing directories
  // alone.
  backup_edit_->GetLineEdit()->setReadOnly(true);
  change_ = make_push(QStringLiteral("Change"), QRect(336, 26, 80, 28));
  (new QLabel(QStringLiteral("Update："), this))->setGeometry(20, 81, 69, 20);
  auto_box_ = new CQoButton(QStringLiteral("Check updates automatically"), this);
  auto_box_->setCheckable(true);
  auto_box_->SetCheckImages(qolook::kCheckUnchecked, qolook::kCheckUncheckedHover,
                            qolook::kCheckChecked, qolook::kCheckCheckedHover, QStringLiteral("PNG"));
  auto_box_->SetButtonType(CQoButton::kRadio);
  auto_box_->setGeometry(126, 81, 200, 16);
  auto_box_->setChecked(auto_update_);
  update_ = make_push(QStringLiteral("Update"), QRect(126, 114, 80, 28));
  (new QLabel(QStringLiteral("Feedback："), this))->setGeometry(20, 158, 71, 20);
  (new QLabel(QStringLiteral("If you have any suggestions, please tell us"), this))
      ->setGeometry(126, 158, 278, 28);
  feedback_ = make_push(QStringLiteral("Feedback"), QRect(126, 192, 80, 28));

  if (kernel_ != nullptr) saved_backup_ = backup_ = QString::fromStdString(kernel_->GetBackupRoot());
  backup_edit_->SetText(backup_);

  // Connected to clicked, which setChecked above does not emit, so building the page runs no
  // change hook.
  connect(auto_box_, &QAbstractButton::clicked, this, [this] {
    auto_update_ = auto_box_->isChecked();
    UpdateApplyState();
  });
  connect(change_, &QAbstractButton::clicked, this, &CSetPage2::OnChange);
  connect(update_, &QAbstractButton::clicked, this, [this] {
    if (open_update_) open_update_();
  });
  connect(feedback_, &QAbstractButton::clicked, this, [this] {
    if (open_feedback_) open_feedback_();
  });
  return true;
}

void CSetPage2::OnChange() {
  // An empty chooser, a cancelled choice (empty string) or a path that is not a directory leaves
  // the working copy as it was.
  QString chosen = chooser_ ? chooser_(this) : QString();
  if (!chosen.isEmpty() && QFileInfo(chosen).isDir()) {
    backup_ = chosen;
    backup_edit_->SetText(backup_);
  }
  UpdateApplyState();
}

bool CSetPage2::IsChanged() const {
  return auto_update_ != saved_auto_update_ || backup_ != saved_backup_;
}

bool CSetPage2::ApplyAdvanced() {
  if (auto_update_ != saved_auto_update_) {
    CAutoCheckUpdate option;
    // The saved copy follows only when Enable or Disable succeeds; a failure shows no message and
    // leaves the value changed for another Apply.
    if (auto_update_ ? option.Enable() : option.Disable()) saved_auto_update_ = auto_update_;
  }
  if (backup_ != saved_backup_) {
    // Without a kernel the store counts as failed with ERR_NOT_STARTUP, so the failure message is
    // shown.
    qn::err_t err = kernel_ != nullptr ? kernel_->SetBackupRoot(backup_.toStdString())
                                       : qn::ERR_NOT_STARTUP;
    if (err != qn::ERR_SUCCESS) {
      ShowMessage(QStringLiteral("Backup folder setting failed！"));
    } else {
      saved_backup_ = backup_;
    }
  }
  UpdateApplyState();
  // True even when a store failed: the failed value stays as the working copy.
  return true;
}

// Null for an unknown id, and for every id before OnInitDialog has made the buttons.
CQoButton* CSetPage2::button(int id) const {
  switch (id) {
    case kIdChange:
      return change_;
    case kIdAutoUpdate:
      return auto_box_;
    case kIdFeedback:
      return feedback_;
    case kIdUpdate:
      return update_;
    default:
      return nullptr;
  }
}

QString CSetPage2::BackupFolderText() const { return backup_edit_->GetText(); }
