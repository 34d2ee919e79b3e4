// The update dialog: checks for a newer build, shows its release notes,
// downloads it and hands it to the updater program.
//
// It does no network work itself: it asks its opener (the main window) through
// the request callbacks, and the opener answers with OnCheckResult and
// OnDownloadResult. Modes: kModeCheck asks for a check as soon as it opens;
// kModeCheckResult and kModeDownloadResult show a result the opener already has
// (SetResultCode, SetVersion, SetReleaseNotes, SetPackagePath before DoModal).
// The window's object name "QoUpdateDlg" lets the main window find it.
//
// OK starts the updater ({updater, package path, version}, no shell) with the
// downloaded build and closes the dialog; the updater ends this program.
#ifndef MIRABEL_UI_APP_C_CHECK_UP_DATE_H_
#define MIRABEL_UI_APP_C_CHECK_UP_DATE_H_

#include <sys/types.h>

#include <QLabel>
#include <QPointer>
#include <QString>
#include <functional>

#include "ui/kit/CQoDialog.h"
#include "ui/kit/CSkinImage.h"

class CQoButton;
class CUpdateStatic;

class CCheckUpDate : public CQoDialog {
  Q_OBJECT

 public:
  enum Mode { kModeCheck = 0, kModeCheckResult = 1, kModeDownloadResult = 2 };
  // Check results: 0 newer, 1 up to date, 2 failed, 3 busy (the dialog closes).
  enum CheckResult { kCheckNewer = 0, kCheckUpToDate = 1, kCheckFailed = 2, kCheckBusy = 3 };
  // Download results: 0 downloaded, 1 failed, 2 busy (the dialog closes).
  enum DownloadResult { kDownloaded = 0, kDownloadFailed = 1, kDownloadBusy = 2 };
  // Control ids.
  enum { kIdOkButton = 1049, kIdUpdate = 1023, kIdStateLine = 1078 };

  explicit CCheckUpDate(QWidget* parent = nullptr);
  ~CCheckUpDate() override;

  void SetMode(int mode) { mode_ = mode; }
  int GetMode() const { return mode_; }
  void SetResultCode(int code) { result_code_ = code; }
  // The updater's own reason for a failed download (CAutoUpdater::Result), so
  // that a refused build is named as such; -1 when unknown.
  void SetDownloadReason(int reason) { download_reason_ = reason; }
  void SetVersion(const QString& version) { version_ = version; }
  void SetReleaseNotes(const QString& notes) { release_notes_ = notes; }
  void SetPackagePath(const QString& path) { package_path_ = path; }
  // The updater program (default: beside the running program).
  void SetUpdaterPath(const QString& path) { updater_path_ = path; }

  // The main window: with no request callbacks set, requests go to it as
  // MainWindowEvent (check 0x503, download 0x505) naming this dialog, and its
  // answers (0x504, 0x506) arrive as events.
  void SetMainWindow(QObject* window) { main_window_ = window; }

  // Requests to the opener (they replace the main window's events).
  void SetRequestCheck(std::function<void()> fn) { request_check_ = std::move(fn); }
  void SetRequestDownload(std::function<void()> fn) { request_download_ = std::move(fn); }

  // Answers from the opener.
  void OnCheckResult(int code, const QString& version);
  void OnDownloadResult(int code, const QString& package_path, int reason = -1);

  bool OnInitDialog() override;
  void DrawClient(QPainter* painter, int cx, int cy) override;

  // The Update and OK buttons.
  void OnUpdate();
  void OnOk();

  // Starts |updater| with {updater, package, version} and no shell. False
  // when the updater or the package is missing or the start fails.
  static bool StartUpdater(const QString& updater, const QString& package, const QString& version,
                           pid_t* pid);

  bool event(QEvent* event) override;

  // For the tests: what the user sees.
  QString StateText() const;
  bool IsStateShown() const;
  bool IsNotesShown() const;
  QString NotesText() const;
  CQoButton* button(int id) const;

 private:
  void ShowCheckResult(int code);
  void ShowDownloadResult(int code);
  void CentreState(const QString& text);
  void Request(int message, const std::function<void()>& callback);

  int mode_ = kModeCheck;
  int result_code_ = 0;
  int download_reason_ = -1;
  bool result_arrived_ = false;
  QString version_;
  QString current_version_;
  QString package_path_;
  QString release_notes_;
  QString updater_path_;
  QPointer<QObject> main_window_;
  std::function<void()> request_check_;
  std::function<void()> request_download_;

  CSkinImage band_;
  CSkinImage title_icon_;
  CSkinImage busy_;
  CSkinImage logo_;
  CQoButton* cancel_ = nullptr;
  CQoButton* update_ = nullptr;
  CQoButton* ok_ = nullptr;
  QLabel* new_version_ = nullptr;
  QLabel* current_line_ = nullptr;
  QLabel* offered_line_ = nullptr;
  QLabel* state_ = nullptr;
  QLabel* picture_ = nullptr;
  CUpdateStatic* notes_ = nullptr;
};

#endif  // MIRABEL_UI_APP_C_CHECK_UP_DATE_H_
