// The window in which the user looks into one sync as the other devices hold
// it: one folder at a time (the kernel asks the peers for the listing), with
// the folders first and then the files. The user walks down into folders and
// back up through the Back button, the path bar and its list of hidden
// items; opens a file (the kernel downloads it into its download cache, then
// the desktop opens it, or says that no program could); downloads a file
// into a folder of his choice; and,
// when the sync may be written, uploads a local file into the folder shown.
//
// Every transfer is started in the kernel, polled every second and shown in
// the progress dialog (CPreviewWait) until it ends; a cancel in that dialog
// stops it in the kernel, which then leaves no partial file behind. A failed
// transfer (or one the kernel no longer knows) ends with a message. The
// listing is asked again every five seconds and the rows are rebuilt only
// when it changed (the modification time alone does not count).
//
// Names in a listing come from other devices. A name is used in a path only
// when it is one plain path component (not empty, ".", "..", no "/", NUL or
// control character, at most 255 bytes, valid UTF-8); any other is shown but
// refused with a message when the user acts on it, so no name leads outside
// the folder shown, the download cache or the chosen folder.
//
// The opener sets the sync id before DoModal. Message boxes, the popup menu,
// the folder picker and opening a file go through the CDialogOpener.
#ifndef MIRABEL_UI_APP_C_PRE_VIEW_H_
#define MIRABEL_UI_APP_C_PRE_VIEW_H_

#include <stdint.h>

#include <memory>
#include <string>
#include <vector>

#include <QString>

#include "kernel/IQuorelKernel.h"
#include "ui/kit/CQoDialog.h"

class CDialogOpener;
class CListBoxEx;
class CPreviewWait;
class CQoButton;
class CQoListSync;
class CSkinImage;
class QLabel;
class QTimer;

class CPreView : public CQoDialog {
  Q_OBJECT

 public:
  enum Column { kColumnName, kColumnSize, kColumnDate, kColumnOpen, kColumnAction };
  // The "Download" item of a file row's menu.
  static constexpr int kCmdDownload = 1196;
  static constexpr int kPollPeriodMs = 1000;
  static constexpr int kRefreshPeriodMs = 5000;
  // How long a finished transfer shows 100% before its dialog closes.
  static constexpr int kDonePauseMs = 500;

  CPreView(qn::IQuorelKernel* kernel, CDialogOpener* opener, QWidget* parent = nullptr);
  ~CPreView() override;

  void SetSyncId(int sync_id) { sync_id_ = sync_id; }
  int sync_id() const { return sync_id_; }
  // Shorter periods, for tests.
  void SetTimings(int poll_ms, int refresh_ms, int done_pause_ms);

  bool OnInitDialog() override;
  void DrawClient(QPainter* painter, int cx, int cy) override;

  // What the controls run.
  void OnBack();
  void OnPathBar();
  void OnHiddenPathChosen(int index);
  void OnListClick(int row, int column);
  void OnListDblClick(int row);
  void OnDownloadToFolder();
  void OnUpload();
  // What the timers run.
  void PollDownload();
  void PollUpload();
  void RefreshListing();

  // State, for tests.
  CQoListSync* GetList() const { return list_; }
  CQoButton* GetPathBar() const { return path_bar_; }
  CQoButton* GetBackButton() const { return back_; }
  CQoButton* GetUploadButton() const { return upload_; }
  CListBoxEx* GetHiddenPathList() const { return hidden_list_; }
  CPreviewWait* GetWaitDialog() const { return wait_.get(); }
  QString GetItemCountText() const;
  int GetFolderCount() const { return folder_count_; }
  int GetSelectedRow() const { return selected_row_; }
  int GetDownloadTaskId() const { return download_task_id_; }
  int GetUploadTaskId() const { return upload_task_id_; }
  QString GetTargetPath() const { return target_path_; }
  bool IsUploadAllowed() const { return upload_allowed_; }

  // "yyyy-mm-dd hh:mm" in local time of a time in milliseconds since 1970;
  // empty for a time a second or more before 1970.
  static QString ModifiedText(int64_t mtime_ms);
  // Whether a name from a listing can be one component of a local path.
  static bool IsUsableName(const std::string& name);
  // Whether the rows built from |a| and |b| differ (mtime is not compared).
  static bool ListingDiffers(const std::vector<qn::FileMeta>& a,
                             const std::vector<qn::FileMeta>& b);
  // The share of the file already moved, 0 to 100; 0 while the size is unknown.
  static int Percent(const qn::UpDownloadStatus& status);
  // What the user is told when no program could be started for a downloaded file.
  static QString OpenFileFailedText(const QString& path);

 protected:
  bool InDragZone(const QPoint& pos) const override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  enum Kind { kDownload, kUpload };

  // The folder shown: "/" at the root, "/a/b" below it.
  QString CurrentFolder() const;
  // Asks the kernel for |path| and rebuilds the rows from what came back.
  void ListFolder(const QString& path);
  void BuildRows(const std::vector<qn::FileMeta>& entries);
  // The entry that row |row| shows; null out of range.
  const qn::FileMeta* EntryOfRow(int row) const;
  // False, after telling the user, when |name| cannot be used in a path.
  bool CheckName(const std::string& name);
  void RefuseName(const std::string& name);
  void Download(const std::string& name, const QString& target);
  // Opens a downloaded file with the desktop's program for it, or says that
  // no program could be started.
  void OpenDownloadedFile(const QString& path);
  // Runs the progress dialog for the transfer of |kind| that has just started.
  void RunTransfer(Kind kind);
  void Poll(Kind kind);
  // Stops the poll and the kernel's task of |kind| if it still runs.
  void StopTask(Kind kind);
  void LogListError(qn::err_t result) const;
  void HideHiddenPathList();
  int& TaskId(Kind kind) { return kind == kDownload ? download_task_id_ : upload_task_id_; }

  qn::IQuorelKernel* kernel_;
  CDialogOpener* opener_;
  int sync_id_ = -1;
  int poll_ms_ = kPollPeriodMs;
  int refresh_ms_ = kRefreshPeriodMs;
  int done_pause_ms_ = kDonePauseMs;

  CSkinImage* band_ = nullptr;
  CSkinImage* icon_ = nullptr;
  CQoButton* back_ = nullptr;
  CQoButton* upload_ = nullptr;
  CQoButton* path_bar_ = nullptr;
  CListBoxEx* hidden_list_ = nullptr;
  CQoListSync* list_ = nullptr;
  QLabel* item_count_ = nullptr;
  std::unique_ptr<CPreviewWait> wait_;
  QTimer* download_timer_ = nullptr;
  QTimer* upload_timer_ = nullptr;
  QTimer* refresh_timer_ = nullptr;

  std::vector<qn::FileMeta> last_listing_;
  std::vector<size_t> row_entries_;  // row -> index in last_listing_
  int folder_count_ = 0;
  bool after_double_click_ = false;
  int selected_row_ = -1;
  bool open_after_download_ = true;
  int download_task_id_ = -1;
  int upload_task_id_ = -1;
  // Counts transfers, so that the pause after one never ends the next.
  int transfer_serial_ = 0;
  QString target_path_;
  bool upload_allowed_ = true;
};

#endif  // MIRABEL_UI_APP_C_PRE_VIEW_H_
