// One running program per application id and user: a QLockFile in the
// user's runtime directory (the name the updater also uses, see
// ui/common/InstanceLock.h), held for the program's whole life, and a local
// socket beside it through which a second start asks the running one to
// bring its window forward.
#ifndef MIRABEL_UI_APP_SINGLE_INSTANCE_H_
#define MIRABEL_UI_APP_SINGLE_INSTANCE_H_

#include <memory>
#include <string>

#include <QLocalServer>
#include <QLockFile>
#include <QObject>
#include <QString>

class SingleInstance : public QObject {
  Q_OBJECT

 public:
  enum Result {
    kAcquired,      // this process is the one instance
    kOtherRunning,  // another instance holds the lock
    kFailed,        // no lock could be made (no runtime directory, no rights)
  };

  explicit SingleInstance(const std::string& app_id);
  ~SingleInstance() override;

  // Takes the lock; |wait|: block until the running instance has ended.
  Result Acquire(bool wait);
  // Second start: asks the running instance to show its window; true when it
  // answered.
  bool NotifyRunning(int timeout_ms = 2000);
  // First start: listens for later starts (after Acquire gave kAcquired).
  bool Listen();

  QString lock_path() const { return lock_path_; }
  QString socket_path() const { return lock_path_ + QStringLiteral(".sock"); }

 signals:
  // A later start asked for the window.
  void activateRequested();

 private:
  void OnNewConnection();

  QString lock_path_;
  std::unique_ptr<QLockFile> lock_;
  std::unique_ptr<QLocalServer> server_;
};

#endif  // MIRABEL_UI_APP_SINGLE_INSTANCE_H_
