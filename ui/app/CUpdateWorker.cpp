#include "ui/app/CUpdateWorker.h"

#include <QCoreApplication>

#include "kernel/utils/Log.h"
#include "ui/app/MainWindowEvent.h"

CUpdateWorker::CUpdateWorker(QObject* window) : window_(window) {}

CUpdateWorker::~CUpdateWorker() { Stop(); }

void CUpdateWorker::SetRoutines(CheckFn check, DownloadFn download) {
  check_ = std::move(check);
  download_ = std::move(download);
}

bool CUpdateWorker::Start(int mode) {
  if (running_.load()) return false;
  if (thread_.joinable()) thread_.join();  // the previous run has ended
  stop_ = false;
  running_ = true;
  thread_ = std::thread(&CUpdateWorker::Run, this, mode);
  return true;
}

void CUpdateWorker::Stop() {
  stop_ = true;
  if (thread_.joinable()) thread_.join();
  running_ = false;
}

QString CUpdateWorker::TakeReleaseNotes() {
  QString notes;
  notes.swap(release_notes_);
  return notes;
}

void CUpdateWorker::Run(int mode) {
  QN_LOG_INFO("Begin Check Update");
  int message = 0;
  int code = -1;  // -1: nothing to post
  int result = 0;
  if (mode == kDownload) {
    QN_LOG_INFO("Check Update Mode: UPDATE");
    result = download_ ? download_(stop_, &package_path_) : 1;
    message = MainWindowEvent::kUpdateResult;
    code = result == 0 ? 0 : 1;
  } else {
    QN_LOG_INFO(mode == kAutoCheck ? "Check Update Mode: AUTOCHECK" : "Check Update Mode: USRCHECK");
    result = check_ ? check_(stop_, &found_version_, &release_notes_) : 2;
    message = MainWindowEvent::kCheckResult;
    if (result == 0) {
      code = 0;
    } else if (mode == kUserCheck) {
      code = result == 7 ? 1 : 2;
    }
  }
  // A run stopped by the window's destruction reports nothing.
  if (code >= 0 && !stop_.load()) {
    // The routine's own answer goes along, so that a refused download can
    // be told apart from one that merely failed.
    QCoreApplication::postEvent(window_, new MainWindowEvent(message, code, result));
  }
  QN_LOG_INFO("End Check Update");
  running_ = false;
}
