// A local HTTPS update host for tests, with the openssl-tool steps that make
// its certificate (for 127.0.0.1, one day) and an Ed25519 signing key at
// test time, and sign a build with it.
#ifndef QN_TESTS_UI_APP_TEST_HTTPS_SERVER_H_
#define QN_TESTS_UI_APP_TEST_HTTPS_SERVER_H_

#include <QByteArray>
#include <QFile>
#include <QMap>
#include <QProcess>
#include <QSet>
#include <QSslCertificate>
#include <QSslKey>
#include <QSslSocket>
#include <QString>
#include <QStringList>
#include <QTcpServer>

#include <memory>

namespace qn {
namespace test {

// A tiny HTTPS host: answers GET <path> from a table; a body marked truncated
// announces more bytes than it sends, then closes. Fill the table before the
// server's thread serves requests.
class TestHttpsServer : public QTcpServer {
 public:
  TestHttpsServer(QSslCertificate cert, QSslKey key) : cert_(cert), key_(key) {}
  void Put(const QString& path, const QByteArray& body, bool truncated = false) {
    files_[path] = body;
    if (truncated) {
      truncated_.insert(path);
    } else {
      truncated_.remove(path);
    }
  }
  int requests = 0;

 protected:
  void incomingConnection(qintptr fd) override {
    auto* socket = new QSslSocket(this);
    if (!socket->setSocketDescriptor(fd)) {
      delete socket;
      return;
    }
    socket->setLocalCertificate(cert_);
    socket->setPrivateKey(key_);
    auto request = std::make_shared<QByteArray>();
    connect(socket, &QSslSocket::readyRead, socket, [this, socket, request] {
      request->append(socket->readAll());
      if (!request->contains("\r\n\r\n")) return;
      ++requests;
      QList<QByteArray> line = request->left(request->indexOf("\r\n")).split(' ');
      QString path = line.size() > 1 ? QString::fromLatin1(line[1]) : QString();
      QByteArray reply;
      if (!files_.contains(path)) {
        reply = "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
      } else {
        QByteArray body = files_[path];
        qint64 announced = truncated_.contains(path) ? body.size() * 2 : body.size();
        reply = "HTTP/1.1 200 OK\r\nContent-Length: " + QByteArray::number(announced) +
                "\r\nConnection: close\r\n\r\n" + body;
      }
      socket->write(reply);
      connect(socket, &QSslSocket::bytesWritten, socket, [socket] {
        if (socket->bytesToWrite() == 0) socket->disconnectFromHost();
      });
    });
    connect(socket, &QSslSocket::disconnected, socket, &QObject::deleteLater);
    socket->startServerEncryption();
  }

 private:
  QSslCertificate cert_;
  QSslKey key_;
  QMap<QString, QByteArray> files_;
  QSet<QString> truncated_;
};

inline bool RunOpenssl(const QStringList& args) {
  QProcess p;
  p.start(QStringLiteral("openssl"), args);
  return p.waitForFinished(20000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

inline QByteArray ReadAll(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// In |dir|: "tls.crt" and "tls.key", a certificate for 127.0.0.1 valid one
// day and its EC key.
inline bool MakeTestCertificate(const QString& dir) {
  return RunOpenssl({"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
                     "-nodes", "-keyout", dir + "/tls.key", "-out", dir + "/tls.crt", "-days", "1",
                     "-subj", "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1"});
}

// In |dir|: the Ed25519 key "<name>.key" and, when |public_name| is not
// empty, its public half as |public_name| (PEM).
inline bool MakeSigningKey(const QString& dir, const QString& name,
                           const QString& public_name = QString()) {
  if (!RunOpenssl({"genpkey", "-algorithm", "ed25519", "-out", dir + "/" + name + ".key"})) {
    return false;
  }
  return public_name.isEmpty() || RunOpenssl({"pkey", "-in", dir + "/" + name + ".key", "-pubout",
                                              "-out", dir + "/" + public_name});
}

// The detached signature of the file |path| under the key file |key|.
inline QByteArray SignFile(const QString& path, const QString& key) {
  const QString signature = path + ".signature";
  if (!RunOpenssl({"pkeyutl", "-sign", "-rawin", "-inkey", key, "-in", path, "-out", signature})) {
    return QByteArray();
  }
  QByteArray out = ReadAll(signature);
  QFile::remove(signature);
  return out;
}

}  // namespace test
}  // namespace qn

#endif  // QN_TESTS_UI_APP_TEST_HTTPS_SERVER_H_
