// The device management dialog: one sync as the devices see it. A header
// with the folder's name, creator, local path and this device's permission;
// a group "My devices" with the user's other devices that hold a copy; a
// group "Other devices" with other accounts' devices. For a sync created
// here the user changes another device's permission, disconnects it, or
// shares the sync further; for a sync created by another of the user's
// devices the user changes this device's own permission. The sync can be
// deleted from here. A change the kernel refuses is said to be refused, and
// the list then shows what the kernel holds.
#ifndef QN_UI_APP_C_DEVICE_MANAGE_H_
#define QN_UI_APP_C_DEVICE_MANAGE_H_

#include <QPoint>
#include <QString>

#include "kernel/IQuorelKernel.h"
#include "ui/kit/CQoDialog.h"
#include "ui/kit/CSkinImage.h"

class CQoButton;
class CQoListDevice;

class CDeviceManage : public CQoDialog {
  Q_OBJECT

 public:
  static constexpr int kWidth = 640;
  static constexpr int kHeight = 476;
  static constexpr int kListLeft = 36;
  static constexpr int kListTop = 51;
  static constexpr int kIdReadWrite = 1193;
  static constexpr int kIdReadOnly = 1194;
  static constexpr const char* kCaption = "QoDeviceDlg";
  static constexpr const char* kDeleteQuestion =
      "Are you sure to delete\xEF\xBC\x9F All folder synced with this folder will be disabled.";
  static constexpr const char* kDisconnectQuestion = "Are you sure you want to disconnect?";
  static constexpr const char* kSyncMissingText = "The sync folder doesn't exist\xEF\xBC\x81";
  static constexpr const char* kCreatorText = "Can not delete the creator\xEF\xBC\x81";
  static constexpr const char* kDisconnectFailedText = "The device could not be disconnected.";
  static constexpr const char* kPermissionRefusedText =
      "The permission could not be changed: the device refused it.";
  static constexpr const char* kDeleteFailedText = "The folder could not be deleted.";

  // The permission as the dialog names it ("" for an unknown value).
  static QString PermissionText(int perm);

  explicit CDeviceManage(qn::IQuorelKernel* kernel, QWidget* parent = nullptr);
  ~CDeviceManage() override;

  void SetSyncId(int sync_id) { sync_id_ = sync_id; }
  int GetSyncId() const { return sync_id_; }

  bool OnInitDialog() override;
  void DrawClient(QPainter* painter, int cx, int cy) override;

  // Fills the list anew from the kernel.
  void Refresh();
  // The list's and the buttons' work.
  void OnDeleteSync();
  // |device_id| 0: this device's own copy. |anchor| in list coordinates.
  void OnPermissionMenu(int device_id, const QPoint& anchor);
  void OnDisconnect(int device_id);
  void OnShare();

  CQoListDevice* GetList() const { return list_; }
  CQoButton* GetShareButton() const { return share_; }
  CQoButton* GetCloseTextButton() const { return close_; }

 protected:
  // A message box (CQoMessageBox); answers 1001 Yes, 1012 No, 1086 OK, 2 closed.
  virtual int MessageBox(const QString& text, int button_style);
  // The permission menu at a screen point; answers the chosen command, 0 for none.
  virtual int TrackPermissionMenu(const QPoint& screen_pos);
  // Runs the share dialog for the sync modally.
  virtual int RunShareDialog();
  bool event(QEvent* event) override;

 private:
  void SetPermission(int device_id, int perm);
  void FillFolderInfo(const qn::SyncInfo& info);
  void FillMyDevices(const qn::SyncInfo& info);
  void FillOtherDevices(const qn::SyncInfo& info);

  qn::IQuorelKernel* kernel_;
  int sync_id_ = -1;
  CSkinImage band_;
  CSkinImage icon_;
  CQoButton* close_ = nullptr;
  CQoButton* share_ = nullptr;
  CQoListDevice* list_ = nullptr;
};

#endif  // QN_UI_APP_C_DEVICE_MANAGE_H_
