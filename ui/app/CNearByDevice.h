// The nearby devices window: runs a kernel device search for no particular
// sync, lists what it finds in two groups (the user's own devices, other
// devices) with address and port, and opens the manual address dialog for
// devices the search cannot reach. The search runs from the window's first
// showing until it is destroyed; the window polls it every 50 ms until the
// kernel reports it done.
#ifndef QN_UI_APP_C_NEAR_BY_DEVICE_H_
#define QN_UI_APP_C_NEAR_BY_DEVICE_H_

#include "kernel/IQuorelKernel.h"
#include "ui/kit/CQoDialog.h"
#include "ui/kit/CSkinImage.h"

class CQoButton;
class CQoListNearBy;
class QTimer;

class CNearByDevice : public CQoDialog {
  Q_OBJECT

 public:
  static constexpr int kWidth = 640;
  static constexpr int kHeight = 476;
  static constexpr int kPollMs = 50;
  static constexpr const char* kCaption = "QoNearByDlg";

  // The list icon for a device: a monitor for desktop systems, a handheld
  // device otherwise; the badged variant for a device reached through a
  // manually entered address.
  static unsigned DeviceIcon(int device_type, bool badged);

  explicit CNearByDevice(qn::IQuorelKernel* kernel, QWidget* parent = nullptr);
  ~CNearByDevice() override;

  bool OnInitDialog() override;
  void DrawClient(QPainter* painter, int cx, int cy) override;

  // One poll of the running search (the timer's work).
  void Poll();
  // The manual address button's work.
  void OnManualIp();

  CQoListNearBy* GetList() const { return list_; }
  CQoButton* GetManualIpButton() const { return manual_ip_; }
  bool IsPolling() const;
  int GetDiscoveryId() const { return discovery_id_; }

 public slots:
  void reject() override;

 protected:
  // Runs the manual address dialog modally; answers its result.
  virtual int RunManualIpDialog();

 private:
  void StartDiscovery();
  void StopDiscovery();
  void FillList(const qn::DiscoverDeviceResult& result);

  qn::IQuorelKernel* kernel_;
  int discovery_id_ = -1;
  CSkinImage band_;
  CSkinImage icon_;
  CQoButton* manual_ip_ = nullptr;
  CQoListNearBy* list_ = nullptr;
  QTimer* timer_ = nullptr;
};

#endif  // QN_UI_APP_C_NEAR_BY_DEVICE_H_
