// The update dialog: checks for a newer build, shows its release notes,
// downloads it and hands it to the updater program.
//
// It does no network work itself: it asks the window that runs the update
// worker (the main window) with the signals checkRequested and
// downloadRequested, and that window answers through the slots OnCheckResult
// and OnDownloadResult. Modes: kModeCheck asks for a check as soon as it opens;
// kModeCheckResult and kModeDownloadResult show a result the opener already has
// (SetResultCode, SetVersion, SetReleaseNotes, SetPackagePath before DoModal).
// The window's object name "QoUpdateDlg" lets the main window find it.
// An offer shows the offered version, the running one and the release notes.
//
// OK starts the updater ({updater, package path, version}, no shell) with the
// downloaded build and closes the dialog; the updater ends this program.
#ifndef MIRABEL_UI_APP_C_CHECK_UP_DATE_H_
#define MIRABEL_UI_APP_C_CHECK_UP_DATE_H_

#include <sys/types.h>

#include <QLabel>
#include <QString>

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
  Q_ENUM(CheckResult)
  // Download results: 0 downloaded, 1 failed, 2 busy (the dialog closes).
  enum DownloadResult { kDownloaded = 0, kDownloadFailed = 1, kDownloadBusy = 2 };
  Q_ENUM(DownloadResult)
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

  bool OnInitDialog() override;
  void DrawClient(QPainter* painter, int cx, int cy) override;

  // The Update and OK buttons.
  void OnUpdate();
  void OnOk();

  // Starts |updater| with {updater, package, version} and no shell. False
  // when the updater or the package is missing or the start fails.
  static bool StartUpdater(const QString& updater, const QString& package, const QString& version,
                           pid_t* pid);

  // For the tests: what the user sees.
  QString StateText() const;
  bool IsStateShown() const;
  bool IsNotesShown() const;
  QString NotesText() const;
  // The offered version as its line shows it; empty while the line is hidden.
  QString OfferedVersionText() const;
  CQoButton* button(int id) const;

 public slots:
  // The answers to checkRequested and downloadRequested. |reason|: the
  // updater's own reason for a failed download (see SetDownloadReason).
  void OnCheckResult(CCheckUpDate::CheckResult result, const QString& version);
  void OnDownloadResult(CCheckUpDate::DownloadResult result, const QString& package_path,
                        int reason = -1);

 signals:
  // Asked as the dialog opens in kModeCheck.
  void checkRequested();
  // Asked by the Update (Retry) button.
  void downloadRequested();

 private:
  void ShowCheckResult(int code);
  void ShowDownloadResult(int code);
  void CentreState(const QString& text);

  int mode_ = kModeCheck;
  int result_code_ = 0;
  int download_reason_ = -1;
  QString version_;
  QString current_version_;
  QString package_path_;
  QString release_notes_;
  QString updater_path_;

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
