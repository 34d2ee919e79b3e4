// The backup page ("My backup"): one row per pair of source and destination
// folder that concerns this device, kept current from the kernel's events and
// a one-second timer while a backup runs, and the commands on it: create a
// backup, run one, its preferences, delete a destination, open the folder.
//
// A backup whose source is here and which has no destination is destroyed only
// when this page's own create command made it and that command has ended
// without a destination: a backup merely lacking a destination (for example
// after its destination device went away) is left alone.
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
  // A backup that this page's create command made and left without a
  // destination; destroyed by the next rebuild that lists it without one.
  void AdoptCreatedBackup(int backup_id) { created_here_.insert(backup_id); }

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
  std::set<int> created_here_;
  int current_row_ = -1;
  int visible_rows_ = 9;
  int timer_id_ = 0;
  bool initialised_ = false;
};

#endif  // MIRABEL_UI_APP_C_PAGE1_H_
