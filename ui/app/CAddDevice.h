// The share dialog: searches for devices nearby for one sync, lists them
// (other accounts' devices that can be chosen first, then devices that
// already share the sync, then the user's own devices), and on OK shares the
// sync with every ticked device, read-write or read-only as chosen. Ticks
// survive a refill of the list and a new search. The search stays open until
// the dialog is cancelled or destroyed, since sharing finds the device
// through it. A share the kernel refuses is named to the user before the
// dialog closes.
#ifndef QN_UI_APP_C_ADD_DEVICE_H_
#define QN_UI_APP_C_ADD_DEVICE_H_

#include <map>
#include <memory>

#include <QString>

#include "kernel/IQuorelKernel.h"
#include "ui/kit/CQoDialog.h"
#include "ui/kit/CSkinImage.h"

class CQoButton;
class CQoListShareDevice;
class QTimer;

class CAddDevice : public CQoDialog {
  Q_OBJECT

 public:
  static constexpr int kWidth = 640;
  static constexpr int kHeight = 476;
  static constexpr int kPollMs = 50;
  static constexpr int kStatusMs = 1000;
  static constexpr const char* kCaption = "QoShareDlg";
  // Row states of the list as the dialog uses them.
  static constexpr int kRowReadWrite = 1;
  static constexpr int kRowReadOnly = 2;
  static constexpr int kRowFixed = 4;

  explicit CAddDevice(qn::IQuorelKernel* kernel, QWidget* parent = nullptr);
  ~CAddDevice() override;

  void SetSyncId(int sync_id) { sync_id_ = sync_id; }
  int GetSyncId() const { return sync_id_; }

  bool OnInitDialog() override;
  void DrawClient(QPainter* painter, int cx, int cy) override;

  // The buttons' and the timers' work.
  void OnShare();
  void OnSearchAgain();
  void Poll();

  // The status line as painted now.
  QString StatusText() const;
  bool IsSearching() const { return searching_; }
  const std::map<int, int>& GetSelection() const { return selection_; }
  CQoListShareDevice* GetList() const { return list_; }
  CQoButton* GetOkButton() const { return ok_; }
  CQoButton* GetSearchAgainButton() const { return search_again_; }

 public slots:
  void reject() override;

 protected:
  // Shows |text| in an OK message box titled "Info".
  virtual void ShowMessage(const QString& text);
  bool event(QEvent* event) override;

 private:
  void StartDiscovery();
  void StopDiscovery();
  void CollectSelection();
  void FillDeviceList();
  void OnSelectionChanged();
  void UpdateStatus();
  QRect StatusRect() const;

  qn::IQuorelKernel* kernel_;
  int sync_id_ = 0;
  int discovery_id_ = -1;
  std::unique_ptr<qn::DiscoverDeviceResult> result_;
  bool searching_ = false;
  std::map<int, int> selection_;  // device id -> kRowReadWrite or kRowReadOnly
  CSkinImage band_;
  CSkinImage icon_;
  CSkinImage busy_;
  CQoButton* ok_ = nullptr;
  CQoButton* search_again_ = nullptr;
  CQoListShareDevice* list_ = nullptr;
  QTimer* poll_timer_ = nullptr;
  QTimer* status_timer_ = nullptr;
};

#endif  // QN_UI_APP_C_ADD_DEVICE_H_
