// The sync page ("My sync"): one row per sync of the kernel, kept current from
// the kernel's events and three timers (1: transfer figures every second while
// a sync runs, 2: last-sync texts every minute, 3: scan progress every 200 ms
// while a scan runs), and the commands on it: create a sync from a folder,
// start syncs, open a sync's folder or its dialogs, the row menu (pause or
// continue, sync once, device list, delete or disconnect, preview).
//
// The page never edits its list after a command: every change comes back as a
// kernel event. A kernel call that the user started and that fails is shown in
// a message box (with the kernel's own error text where there is no better one).
//
// Rows: item data is the sync id; syncs with a local tree first, then the
// others, each group in the kernel's order.
#ifndef MIRABEL_UI_APP_C_PAGE0_H_
#define MIRABEL_UI_APP_C_PAGE0_H_

#include <stdint.h>

#include <map>
#include <vector>

#include <QPoint>
#include <QString>

#include "kernel/IQuorelKernel.h"
#include "ui/kit/CQoDialog.h"

class CDialogOpener;
class CQoButton;
class CQoListSync;
class CSkinImage;

class CPage0 : public CQoDialog {
  Q_OBJECT

 public:
  // Menu commands.
  enum Command {
    kCmdSyncOnce = 1188,
    kCmdDisconnect = 1190,
    kCmdDelete = 1191,
    kCmdDeviceList = 1192,
    kCmdPreview = 1197,
    kCmdPause = 1198,
  };
  enum Timer { kTimerTransfer = 1, kTimerLastSync = 2, kTimerScan = 3 };

  CPage0(qn::IQuorelKernel* kernel, CDialogOpener* opener, QWidget* parent = nullptr);
  ~CPage0() override;

  bool OnInitDialog() override;
  void DrawClient(QPainter* painter, int cx, int cy) override;

  void RebuildList(const std::vector<qn::SyncInfo>& list);
  int FindRow(int sync_id) const;
  // Texts of the status cell; LastSyncText is measured against |now| (Unix seconds).
  static QString LastSyncText(int64_t time, int64_t now);
  QString LastSyncText(int64_t time) const;
  static QString TransferText(const qn::TreeStatus& status);
  QString ScanText(int row, const qn::TreeStatus& status) const;
  bool IsListChanged(const std::vector<qn::SyncInfo>& list) const;

  void OnKernelEvent(int code, long long id);
  void OnRefreshList();
  void OnTimer(int timer);
  bool IsTimerRunning(int timer) const;

  // Commands.
  void OnAddSync();
  void CreateSyncForFolder();
  void OnSyncOnce();
  void OnHistory();
  void OnNearbyDevices();
  // A click on the list at |pos| (list viewport coordinates); row -1 outside the rows.
  void OnListClick(int row, int column, const QPoint& pos);
  void OnListDblClick(int row);
  void OnActionCell(int sync_id);
  void ShowRowMenu(int sync_id, const QPoint& screen_pos);
  void OpenSyncFolder(int sync_id);
  void DeleteSync(int sync_id);
  void RemoveLocalTree(int sync_id);
  void OnMenuCommand(int command);
  // The items of the row menu of |sync|, in order.
  static std::vector<int> MenuCommands(const qn::SyncInfo& sync);

  void SetFolderPath(const QString& path) { folder_path_ = path; }
  const QString& folder_name() const { return folder_name_; }
  int current_sync_id() const { return current_sync_id_; }
  void SetCurrentSyncId(int id) { current_sync_id_ = id; }
  const std::vector<int>& syncing_ids() const { return syncing_ids_; }
  const std::vector<int>& scanning_ids() const { return scanning_ids_; }
  CQoListSync* GetList() const { return list_; }
  CQoButton* GetAddButton() const { return add_button_; }
  int visible_rows() const { return visible_rows_; }

 protected:
  bool event(QEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;
  void timerEvent(QTimerEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  void StartTimer(int timer, int period_ms);
  void StopTimer(int timer);
  void Layout(int cx, int cy);
  void FitMenuColumn();
  // The status of one sync after a finish event or a changed last-sync time.
  void RefreshRowStatus(int sync_id, const qn::SyncInfo& info);
  void ShowError(const QString& text);
  void ShowKernelError(qn::err_t err);
  bool Confirm(const QString& text);
  static bool Contains(const std::vector<int>& ids, int id);
  static void RemoveFirst(std::vector<int>* ids, int id);

  qn::IQuorelKernel* kernel_;
  CDialogOpener* opener_;
  CQoListSync* list_ = nullptr;
  CQoButton* add_button_ = nullptr;
  CQoButton* sync_once_button_ = nullptr;
  CQoButton* history_button_ = nullptr;
  CQoButton* nearby_button_ = nullptr;
  CSkinImage* empty_picture_ = nullptr;
  QString folder_name_;
  QString folder_path_;
  int current_sync_id_ = -1;
  std::map<int, int64_t> last_sync_;
  std::vector<int> syncing_ids_;
  std::vector<int> scanning_ids_;
  std::vector<qn::SyncInfo> cached_;
  int visible_rows_ = 9;
  int design_width_ = 848;
  int timer_ids_[4] = {0, 0, 0, 0};
};

#endif  // MIRABEL_UI_APP_C_PAGE0_H_
