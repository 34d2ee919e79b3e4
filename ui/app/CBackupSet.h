// Shows one backup pair (the source folder and one destination folder, each
// with the device that holds it), lets the user move the destination folder
// when it lies on this device, and set the backup way (automatic or manual)
// when the source lies on this device. Nothing reaches the kernel before OK.
//
// OK, in order: a changed destination folder has its content moved into the
// new folder first, and only when every entry moved is the new root stored
// in the kernel (a failed store moves the content back); a folder that is
// gone by then (the old or the new one), a new folder inside the old one, or
// an entry that is already present in the new folder is reported and nothing
// changes. Then, when the way is editable, the way is stored with one
// SetSyncMode call. The dialog closes with OK after reporting any failure.
#ifndef MIRABEL_UI_APP_C_BACKUP_SET_H_
#define MIRABEL_UI_APP_C_BACKUP_SET_H_

#include <string>

#include <QString>

#include "ui/kit/CQoDialog.h"
#include "ui/kit/CSkinImage.h"

class CQoButton;
class CQoComboBox;
class QLabel;

namespace qn {
class IQuorelKernel;
}

// What the opener hands the dialog before DoModal (defaults in brackets).
struct BackupPrefsInput {
  QString dst_path;         // root of the destination tree
  QString dst_device;       // "Local Device" or the device's name
  QString src_path;         // root of the source tree
  QString src_device;
  QString status_text;      // e.g. the last backup time
  QString title;            // (empty: "Preferences")
  bool way_editable = true;         // the source is on this device
  bool folder_changeable = false;   // the destination is on this device
  bool src_local = true;
  bool dst_local = true;
  int local_tree_id = -1;   // the pair's tree on this device
  int remote_tree_id = -1;  // the other tree
  int sync_mode = 0;        // 0 automatic, 1 manual, 2 timed
  int sync_time = -1;       // seconds after midnight for the timed mode
};

class CBackupSet : public CQoDialog, public BackupPrefsInput {
  Q_OBJECT

 public:
  static constexpr const char* kCaption = "QoBackupSetDlg";

  explicit CBackupSet(QWidget* parent = nullptr);
  ~CBackupSet() override;

  void SetKernel(qn::IQuorelKernel* kernel) { kernel_ = kernel; }
  // The label of a device that holds one side of a pair: "Local Device" for
  // this device, else the device's name.
  static QString DeviceLabel(bool is_local, const std::string& device_name);
  // All inputs at once.
  void SetInput(const BackupPrefsInput& input) { static_cast<BackupPrefsInput&>(*this) = input; }

  bool OnInitDialog() override;
  void DrawClient(QPainter* painter, int cx, int cy) override;

  // Moves every entry of |from| into the existing folder |to|; on any failure
  // the entries already moved go back and |why| names the problem.
  static bool MoveFolderContent(const QString& from, const QString& to, QString* why);

  QString GetShownDestination() const;
  void SetShownDestination(const QString& path);  // what the Change button's pick does
  CQoComboBox* GetWayCombo() const { return way_; }
  CQoComboBox* GetHourCombo() const { return hour_; }
  CQoComboBox* GetMinuteCombo() const { return minute_; }
  CQoButton* GetChangeButton() const { return change_; }
  CQoButton* GetOkButton() const { return ok_; }
  QLabel* GetWayText() const { return way_text_; }
  QLabel* GetDestinationDeviceLabel() const { return dst_device_label_; }

 public slots:
  void OnOK();
  void OnChangeFolder();
  void OnWaySelChange(int index);

 private:
  // True when the folder change was applied (or none was asked for).
  bool ChangeFolder(const QString& new_path);

  qn::IQuorelKernel* kernel_ = nullptr;
  CSkinImage band_;
  CSkinImage icon_;
  QLabel* dst_label_ = nullptr;
  QLabel* dst_device_label_ = nullptr;
  QLabel* way_text_ = nullptr;
  QLabel* hour_label_ = nullptr;
  QLabel* minute_label_ = nullptr;
  QLabel* labels_[3] = {nullptr, nullptr, nullptr};
  CQoComboBox* way_ = nullptr;
  CQoComboBox* hour_ = nullptr;
  CQoComboBox* minute_ = nullptr;
  CQoButton* change_ = nullptr;
  CQoButton* ok_ = nullptr;
  CQoButton* cancel_ = nullptr;
};

#endif  // MIRABEL_UI_APP_C_BACKUP_SET_H_
