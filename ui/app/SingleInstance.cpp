/*
 * Keeps one running instance per lock path. Acquire takes a QLockFile whose path comes from the
 * application id. Only after Acquire returns kAcquired does Listen open a local server at that
 * path plus ".sock". A start that gets kOtherRunning calls NotifyRunning instead, which connects
 * to the socket and writes a "show" line. The holder's OnNewConnection reads that line and emits
 * activateRequested. The lock stays held as long as lock_ lives.
 */
#include "ui/app/SingleInstance.h"

#include <QLocalSocket>

#include "ui/common/InstanceLock.h"

namespace {
constexpr char kShowRequest[] = "show\n";
}

SingleInstance::SingleInstance(const std::string& app_id)
    : lock_path_(QString::fromStdString(mirabel::InstanceLockPath(app_id))) {}

SingleInstance::~SingleInstance() = default;

SingleInstance::Result SingleInstance::Acquire(bool wait) {
  // An empty lock path cannot be locked, so it is reported as kFailed and not as another instance
  // running.
  if (lock_path_.isEmpty()) return kFailed;
  lock_.reset(new QLockFile(lock_path_));
  // Only a dead holder makes the lock stale, never its age.
  lock_->setStaleLockTime(0);
  bool locked = wait ? lock_->lock() : lock_->tryLock(0);
  if (locked) return kAcquired;
  QLockFile::LockError error = lock_->error();
  // The lock object is dropped after a failure, so Listen, which tests lock_, will not open a
  // server. Only LockFailedError, a lock held by a live process, means another instance is
  // running.
  lock_.reset();
  return error == QLockFile::LockFailedError ? kOtherRunning : kFailed;
}

bool SingleInstance::NotifyRunning(int timeout_ms) {
  QLocalSocket socket;
  socket.connectToServer(socket_path());
  if (!socket.waitForConnected(timeout_ms)) return false;
  socket.write(kShowRequest);
  if (!socket.waitForBytesWritten(timeout_ms)) return false;
  socket.disconnectFromServer();
  return true;
}

bool SingleInstance::Listen() {
  if (lock_ == nullptr) return false;
  server_.reset(new QLocalServer);
  server_->setSocketOptions(QLocalServer::UserAccessOption);
  // We hold the lock: a socket left behind is from an instance that died.
  QLocalServer::removeServer(socket_path());
  if (!server_->listen(socket_path())) return false;
  connect(server_.get(), &QLocalServer::newConnection, this, &SingleInstance::OnNewConnection);
  return true;
}

void SingleInstance::OnNewConnection() {
  // Drains every pending connection. Each socket deletes itself once the other side disconnects.
  while (QLocalSocket* socket = server_->nextPendingConnection()) {
    connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
    connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
      QByteArray line = socket->readAll();
      if (line.startsWith("show")) emit activateRequested();
    });
  }
}
