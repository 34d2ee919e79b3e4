// The backup page ("My backup"): one row per pair of source and destination
// folder that concerns this device, kept current from the kernel's events and
// a one-second timer while a backup runs, and the commands on it: create a
// backup, run one, its preferences, delete a destination, open the folder.
//
// A backup whose source is here and which has no destination (its last
// destination deleted, or a create command that ended without one) has no row
// and could never be removed from here, so a rebuild destroys it. Spared are
// the backups a create command is still making: every one while the command
// runs (the wizard makes the backup before it has a destination), and the one
// it gave a destination until the kernel's list shows that destination.
#ifndef MIRABEL_UI_APP_C_PAGE1_H_
#define MIRABEL_UI_APP_C_PAGE1_H_

#include <stdint.h>

#include <set>
#include <vector>

#include <QPoint>
#include <QString>

#include "kernel/IQuorelKernel.h"
#include "ui/kit/CQoDialog.h"

class CDialogOpener;
class CQoButton;
class CQoListBackup;
class CSkinImage;

class CPage1 : public CQoDialog {
  Q_OBJECT

 public:
  enum Command { kCmdPreferences = 1185, kCmdDelete = 1186, kCmdBackupOnce = 1187 };

  struct RowRecord {
    bool source_is_local;
    int backup_id;
    int local_tree_id;
    int remote_tree_id;
    int remote_device_id;
  };

  CPage1(qn::IQuorelKernel* kernel, CDialogOpener* opener, QWidget* parent = nullptr);
  ~CPage1() override;

  bool OnInitDialog() override;
  void DrawClient(QPainter* painter, int cx, int cy) override;

  void RebuildList();
  int FindRow(int local_tree_id, int remote_tree_id) const;
  static QString BackupText(int64_t time);
  void OnKernelEvent(int code, long long id);
  void OnTimer();
  bool IsTimerRunning() const { return timer_id_ != 0; }

  void OnCreateBackup();
  void OnHistory();
  void OnListClick(int row, int column);
  void OnListDblClick(int row);
  void OpenBackupFolder(int row);
  void ShowRowMenu(int row, const QPoint& screen_pos);
  void OnMenuCommand(int command);

  CQoListBackup* GetList() const { return list_; }
  const std::vector<RowRecord>& records() const { return records_; }
  int current_row() const { return current_row_; }
  void SetCurrentRow(int row) { current_row_ = row; }

 protected:
  bool event(QEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;
  void timerEvent(QTimerEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  void Layout(int cx, int cy);
  bool FindBackup(int backup_id, qn::BackupInfo* out);
  void ShowKernelError(qn::err_t err);
  void OpenPreferences(const RowRecord& record);

  qn::IQuorelKernel* kernel_;
  CDialogOpener* opener_;
  CQoListBackup* list_ = nullptr;
  CQoButton* create_button_ = nullptr;
  CQoButton* history_button_ = nullptr;
  CSkinImage* empty_picture_ = nullptr;
  std::vector<RowRecord> records_;
  // A create command runs: no backup without a destination is destroyed.
  bool creating_ = false;
  // Backups a create command gave a destination that the kernel's list does
  // not show yet.
  std::set<int> awaiting_destination_;
  int current_row_ = -1;
  int visible_rows_ = 9;
  int timer_id_ = 0;
  bool initialised_ = false;
};

#endif  // MIRABEL_UI_APP_C_PAGE1_H_
