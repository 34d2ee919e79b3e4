// Joins this device to a sync: the user picks a local folder and, for a sync
// of the user's own account, whether this device may change its contents
// (read-write) or only receives them (read-only). OK creates the sync's local
// tree in that folder, marks the whole folder for synchronisation, sets the
// permission and posts MainWindowEvent::kRefreshList to the window to notify.
// A folder that is missing or already the root of a local tree is refused
// before the kernel is asked; every refusal leaves the dialog open.
//
// Without a sync to join (sync id -1) OK first creates a sync named after the
// folder; when its tree then cannot be created that sync is deleted again, so
// a failed attempt leaves the kernel as it was.
#ifndef MIRABEL_UI_APP_C_SYNC_LOCAL_H_
#define MIRABEL_UI_APP_C_SYNC_LOCAL_H_

#include <QPointer>
#include <QString>

#include "ui/kit/CQoDialog.h"
#include "ui/kit/CSkinImage.h"

class CQoButton;
class CQoEdit;
class QLabel;

namespace qn {
class IQuorelKernel;
}

class CSyncLocal : public CQoDialog {
  Q_OBJECT

 public:
  static constexpr const char* kCaption = "QoSyncLocalDlg";
  static constexpr int kPermReadOnly = 1;
  static constexpr int kPermReadWrite = 3;

  explicit CSyncLocal(QWidget* parent = nullptr);
  ~CSyncLocal() override;

  // Inputs, before DoModal.
  void SetKernel(qn::IQuorelKernel* kernel) { kernel_ = kernel; }
  void SetSyncId(int sync_id) { sync_id_ = sync_id; }
  void SetNotifyWindow(QObject* window) { notify_ = window; }

  bool IsShared() const { return shared_; }
  QString GetFolderPath() const { return folder_; }

  bool OnInitDialog() override;
  void DrawClient(QPainter* painter, int cx, int cy) override;

  CQoEdit* GetFolderEdit() const { return edit_; }
  CQoButton* GetOkButton() const { return ok_; }
  CQoButton* GetCancelButton() const { return cancel_; }
  CQoButton* GetBrowseButton() const { return browse_; }
  CQoButton* GetReadWriteChoice() const { return read_write_; }
  CQoButton* GetReadOnlyChoice() const { return read_only_; }

 public slots:
  void OnBrowse();
  void OnOK();

 private:
  // Creates the tree (and, without a sync id, its sync); the message to show
  // on failure, empty on success.
  QString Join(const QString& root);

  qn::IQuorelKernel* kernel_ = nullptr;
  int sync_id_ = -1;
  QPointer<QObject> notify_;
  bool shared_ = false;
  QString folder_;
  CSkinImage band_;
  CSkinImage icon_;
  CQoEdit* edit_ = nullptr;
  CQoButton* ok_ = nullptr;
  CQoButton* cancel_ = nullptr;
  CQoButton* browse_ = nullptr;
  CQoButton* read_write_ = nullptr;
  CQoButton* read_only_ = nullptr;
};

#endif  // MIRABEL_UI_APP_C_SYNC_LOCAL_H_
