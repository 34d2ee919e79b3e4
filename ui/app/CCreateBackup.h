// The two-step wizard that creates a backup. Step 1 takes the source folder
// on this device and creates the backup in the kernel (a folder that already
// is a backup's source is taken as it is); step 2 lists the account's online
// devices that can hold a copy and adds the chosen one as the destination,
// at its default backup folder or at a path the user types. DoModal answers
// qolook::kIdOk when a destination was added; the results are then read with
// the getters. A backup the wizard created is destroyed again, exactly once,
// when the user goes back, cancels, or the wizard goes away without a
// destination; a backup that existed before is never destroyed.
#ifndef MIRABEL_UI_APP_C_CREATE_BACKUP_H_
#define MIRABEL_UI_APP_C_CREATE_BACKUP_H_

#include <vector>

#include <QRect>
#include <QString>

#include "ui/kit/CQoDialog.h"
#include "ui/kit/CSkinImage.h"

class CQoButton;
class CQoEdit;
class CQoListIcon;
class QLabel;

namespace qn {
class IQuorelKernel;
}

class CCreateBackup : public CQoDialog {
  Q_OBJECT

 public:
  static constexpr const char* kCaption = "QoCreateBackupDlg";

  struct TargetRow {
    int device_id = 0;
    int backed_up = 0;  // 1: the device already holds a destination of this backup
    QString default_root;
  };

  explicit CCreateBackup(QWidget* parent = nullptr);
  ~CCreateBackup() override;

  void SetKernel(qn::IQuorelKernel* kernel) { kernel_ = kernel; }

  // Results after qolook::kIdOk.
  QString GetSourcePath() const { return source_path_; }
  int GetSourceTreeId() const { return source_tree_id_; }
  QString GetCustomPath() const { return custom_path_; }  // the destination root
  int GetDestinationTreeId() const { return dst_tree_id_; }
  QString GetDestinationDeviceLabel() const { return dst_device_label_; }

  int GetStep() const { return step_; }
  int GetBackupId() const { return backup_id_; }
  // A backup this wizard made and then failed to destroy when the user went
  // back or cancelled; -1 when none.
  int GetAbandonedBackupId() const { return abandoned_backup_id_; }
  QString GetBackupName() const { return backup_name_; }
  bool IsDefaultPathMode() const { return default_path_mode_; }
  const std::vector<TargetRow>& GetRows() const { return rows_; }

  bool OnInitDialog() override;
  void DrawClient(QPainter* painter, int cx, int cy) override;

  CQoEdit* GetSourceEdit() const { return source_edit_; }
  CQoEdit* GetCustomEdit() const { return custom_edit_; }
  CQoButton* GetNextButton() const { return next_; }
  CQoButton* GetPreviousButton() const { return previous_; }
  CQoButton* GetOkButton() const { return ok_; }
  CQoButton* GetSelectButton() const { return select_; }
  CQoButton* GetDefaultPathButton() const { return default_path_; }
  CQoListIcon* GetDeviceList() const { return list_; }
  QLabel* GetNameLabel() const { return name_label_; }
  // Where the painter puts the step picture, the step's heading and (step 2)
  // the backup name.
  QRect GetStepPictureRect() const;
  QRect GetHeadingRect() const;
  QRect GetNameRect() const;
  QLabel* GetStepLabel() const { return step_label_; }

 public slots:
  void OnNext();
  void OnPrevious();
  void OnOk();
  void OnBrowse();
  void OnPathEditChange();
  // A click on the device list at row |row| (-1: on no row).
  void OnDeviceListClick(int row);
  void OnSelectPath();
  void OnDefaultPath();
  void reject() override;

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  bool FillDeviceList();
  bool AddTarget();
  void ReleaseBackup();
  void ShowPathControls(bool show);
  void PlaceStepLabel(const QString& text, bool with_default);
  static QString StepHeading(int step);
  QRect HeadingRect(int step) const;
  // Whether the step picture paints any pixel inside |rect| (client pixels).
  bool PicturePaintsIn(const QRect& rect) const;

  qn::IQuorelKernel* kernel_ = nullptr;
  int step_ = 1;
  int backup_id_ = -1;
  int source_tree_id_ = -1;
  bool pre_existing_ = false;
  bool done_ = false;
  int abandoned_backup_id_ = -1;
  QString source_path_;
  QString backup_name_;
  bool default_path_mode_ = true;
  int selected_row_ = -1;
  QString custom_path_;
  QString dst_device_label_;
  int dst_tree_id_ = -1;
  std::vector<TargetRow> rows_;
  QRect list_rect_;

  CSkinImage band_, logo_, step1_, step2_, deco_, empty_;
  CQoButton* next_ = nullptr;
  CQoButton* previous_ = nullptr;
  CQoButton* ok_ = nullptr;
  CQoButton* browse_ = nullptr;
  CQoButton* select_ = nullptr;
  CQoButton* default_path_ = nullptr;
  CQoEdit* source_edit_ = nullptr;
  CQoEdit* custom_edit_ = nullptr;
  QLabel* name_label_ = nullptr;
  QLabel* step_label_ = nullptr;
  QLabel* path_label_ = nullptr;
  CQoListIcon* list_ = nullptr;
};

#endif  // MIRABEL_UI_APP_C_CREATE_BACKUP_H_
