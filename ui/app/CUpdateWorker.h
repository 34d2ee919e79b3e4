// The main window's update worker: one check or one download at a time on a
// thread of its own. It writes only its three result strings and reports by
// posting a MainWindowEvent (0x507 for a check, 0x508 for a download) to the
// window, with the routine's own answer as the event's value; the window reads
// the strings after that event has arrived.
//
// Stop() (also run by the destructor) asks a running routine to give up and
// waits for the thread, so the worker never outlives its strings or its
// window. The owner destroys the worker before the window's QObject goes:
// nothing is then posted to a destroyed window, and what was queued is dropped
// by Qt with the window.
//
// The check and download routines are given; without them the update service
// counts as unreachable (check 2, download 1).
#ifndef MIRABEL_UI_APP_C_UPDATE_WORKER_H_
#define MIRABEL_UI_APP_C_UPDATE_WORKER_H_

#include <atomic>
#include <functional>
#include <thread>

#include <QObject>
#include <QString>

class CUpdateWorker {
 public:
  enum Mode { kUserCheck = 0, kAutoCheck = 1, kDownload = 2 };

  // Returns 0 when a newer version exists, 7 when not, anything else on failure.
  using CheckFn = std::function<int(const std::atomic<bool>& stop, QString* version,
                                    QString* notes)>;
  // Returns 0 when the package was downloaded to *path.
  using DownloadFn = std::function<int(const std::atomic<bool>& stop, QString* path)>;

  explicit CUpdateWorker(QObject* window);
  ~CUpdateWorker();

  CUpdateWorker(const CUpdateWorker&) = delete;
  CUpdateWorker& operator=(const CUpdateWorker&) = delete;

  void SetRoutines(CheckFn check, DownloadFn download);

  bool IsRunning() const { return running_.load(); }
  bool HasStarted() const { return thread_.joinable(); }
  // Starts a run in |mode|; false (and nothing changes) while one runs.
  bool Start(int mode);
  // Asks a running routine to stop and waits for the thread.
  void Stop();

  // Interface thread, after the result event.
  const QString& found_version() const { return found_version_; }
  const QString& package_path() const { return package_path_; }
  QString TakeReleaseNotes();

 private:
  void Run(int mode);

  QObject* window_;
  CheckFn check_;
  DownloadFn download_;
  std::thread thread_;
  std::atomic<bool> running_{false};
  std::atomic<bool> stop_{false};
  QString found_version_;
  QString package_path_;
  QString release_notes_;
};

#endif  // MIRABEL_UI_APP_C_UPDATE_WORKER_H_
