// The update check and download: the "update.info" parser and the version
// comparison as tables, then checks and downloads against a local HTTPS host
// on 127.0.0.1 whose certificate and signing key are made at test time.
#include "ui/app/CAutoUpdater.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QDir>
#include <QFile>
#include <QSslKey>
#include <QStringList>
#include <QTcpServer>
#include <QTemporaryDir>

#include "tests/ui/QtTestApp.h"
#include "tests/ui/app/TestHttpsServer.h"

namespace {

using qn::test::ReadAll;
using qn::test::TestHttpsServer;

// One row of the parse table: the served text and the three fields expected back. An empty
// expected version marks an answer whose fields are all rejected.
struct InfoCase {
  const char* text;
  const char* version;
  const char* package;
  const char* notes;
};

// ParseUpdateInfo must return true for every row, even the rejected ones, so a rejection shows
// only as empty fields.
TEST(AutoUpdaterParse, SplitsTheAnswer) {
  const InfoCase cases[] = {
      {"version:2.0.8.1\npackage:mirabel-2.0.8.1\nFixes.\nMore.", "2.0.8.1", "mirabel-2.0.8.1",
       "Fixes.\nMore."},
      // Only the two lines: no notes.
      {"version:2.0.8.1\npackage:p\n", "2.0.8.1", "p", ""},
      // CR LF line ends: the notes begin with the line feed.
      {"version:2.0.8.1\r\npackage:p\r\nNotes", "2.0.8.1", "p", "\nNotes"},
      // A package name that also occurs earlier in the text.
      {"version:2.0.8.1\npackage:2.0.8.1\nNotes", "2.0.8.1", "2.0.8.1", "Notes"},
      // A version longer than 15 characters stays empty.
      {"version:1234567890.1.1.1\npackage:p\n", "", "", ""},
      // Not beginning with "version:".
      {"hello\nversion:2.0.8.1\npackage:p\n", "", "", ""},
  };
  for (const InfoCase& c : cases) {
    QString version, package, notes;
    EXPECT_TRUE(CAutoUpdater::ParseUpdateInfo(QString::fromLatin1(c.text), &version, &package,
                                              &notes));
    EXPECT_EQ(version, QString::fromLatin1(c.version)) << c.text;
    EXPECT_EQ(package, QString::fromLatin1(c.package)) << c.text;
    // Notes are compared only for rows that yield a version, so the notes of rejected rows are
    // left unchecked.
    if (c.version[0] != '\0') {
      EXPECT_EQ(notes, QString::fromLatin1(c.notes)) << c.text;
    }
  }
}

TEST(AutoUpdaterParse, ComparesVersionsNumerically) {
  struct Case {
    const char* offered;
    const char* own;
    int result;
  };
  const Case cases[] = {
      {"2.0.8.1", "2.0.8.0", 1},   {"2.0.8.0", "2.0.8.0", 0},   {"2.0.7.9", "2.0.8.0", -1},
      {"2.0.10.0", "2.0.9.0", 1},  {"2.1", "2.0.8.0", -21},     {"", "2.0.8.0", -21},
      {"2.0.8.1", "", -21},        {"3.0.0.0-beta", "2.9.9.9", 1}, {"a.b.c.d", "1.0.0.0", -21},
      {" 2.0.8.1", "2.0.8.0", 1},
  };
  // Both versions are passed to CompareVersions as arguments; the updater is built with an empty
  // key.
  CAutoUpdater updater("2.0.8.0", QByteArray(), "mirabel");
  for (const Case& c : cases) {
    EXPECT_EQ(updater.CompareVersions(QString::fromLatin1(c.offered), QString::fromLatin1(c.own)),
              c.result)
        << c.offered << " vs " << c.own;
  }
}

// Per test: a temporary folder holding a TLS certificate and key plus two signing key pairs, an
// HTTPS server on loopback, and the base URL built from its port.
class AutoUpdaterHttpsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Made first, so the Qt network and SSL objects created below have an application.
    qn::test::QtTestApp();
    ASSERT_TRUE(dir_.isValid());
    const QString d = dir_.path();
    ASSERT_TRUE(qn::test::MakeTestCertificate(d));
    ASSERT_TRUE(qn::test::MakeSigningKey(d, "sign", "sign.pub"));
    // The "other" key gets no public file; it only makes signatures that must not verify against
    // sign.pub.
    ASSERT_TRUE(qn::test::MakeSigningKey(d, "other"));
    cert_ = QSslCertificate(ReadAll(d + "/tls.crt"));
    ASSERT_FALSE(cert_.isNull());
    // The TLS key is read as an elliptic-curve key; a key of another type stays null, and the
    // assert stops the test.
    QSslKey key(ReadAll(d + "/tls.key"), QSsl::Ec);
    ASSERT_FALSE(key.isNull());
    public_key_ = ReadAll(d + "/sign.pub");
    server_ = std::make_unique<TestHttpsServer>(cert_, key);
    // Port 0 lets the system pick a free port; base_ uses the port that was actually bound.
    ASSERT_TRUE(server_->listen(QHostAddress(QStringLiteral("127.0.0.1")), 0));
    base_ = QStringLiteral("https://127.0.0.1:%1/file/update/").arg(server_->serverPort());
    // tmp becomes the updater's temporary root for downloads; the refusal test checks that it ends
    // up empty.
    ASSERT_TRUE(QDir().mkpath(d + "/tmp"));
  }

  // Writes the data to a file in the temporary folder and signs that file with the named private
  // key. A failed write returns an empty signature, which a download must refuse.
  QByteArray Sign(const QByteArray& data, const QString& key_name) {
    const QString d = dir_.path();
    QFile f(d + "/to-sign");
    if (!f.open(QIODevice::WriteOnly) || f.write(data) != data.size()) return QByteArray();
    f.close();
    return qn::test::SignFile(d + "/to-sign", d + "/" + key_name);
  }

  void Offer(const QByteArray& build, const QByteArray& signature, bool truncated = false) {
    server_->Put("/file/update/update.info",
                 "version:2.0.10.0\npackage:mirabel-2.0.10.0\nFaster syncs.\n");
    server_->Put("/file/update/mirabel-2.0.10.0", build, truncated);
    server_->Put("/file/update/mirabel-2.0.10.0.sig", signature);
  }

  std::unique_ptr<CAutoUpdater> Updater(const QByteArray& key) {
    auto updater = std::make_unique<CAutoUpdater>("2.0.9.0", key, "mirabel");
    updater->AddCaCertificates({cert_});
    updater->SetTempRoot(dir_.path() + "/tmp");
    return updater;
  }

  QTemporaryDir dir_;
  QSslCertificate cert_;
  QByteArray public_key_;
  std::unique_ptr<TestHttpsServer> server_;
  QString base_;
};

TEST_F(AutoUpdaterHttpsTest, ChecksAgainstTheHost) {
  Offer("build", Sign("build", "sign.key"));
  QString version, notes;
  // The notes keep the trailing line feed of the served info.
  EXPECT_EQ(Updater(public_key_)->CheckUpdate(base_, &version, &notes), CAutoUpdater::kNewer);
  EXPECT_EQ(version, "2.0.10.0");
  EXPECT_EQ(notes, "Faster syncs.\n");

  struct Case {
    QByteArray info;
    int result;
  };
  // Only an empty answer gives kNothingRead. A version equal to our own, the two-part "2.1" (which
  // the comparison rejects) and text that does not parse all give kNotNewer.
  const Case cases[] = {
      {"version:2.0.9.0\npackage:p\n", CAutoUpdater::kNotNewer},
      {"version:2.1\npackage:p\n", CAutoUpdater::kNotNewer},
      {"garbage", CAutoUpdater::kNotNewer},
      {"", CAutoUpdater::kNothingRead},
  };
  for (const Case& c : cases) {
    server_->Put("/file/update/update.info", c.info);
    // version is cleared before each check, so the test below proves it was not set by the answer.
    version.clear();
    EXPECT_EQ(Updater(public_key_)->CheckUpdate(base_, &version, &notes), c.result) << c.info.data();
    EXPECT_TRUE(version.isEmpty());
  }
  // No own version; nothing served there.
  auto unknown = std::make_unique<CAutoUpdater>("", public_key_, "mirabel");
  // Even with a newer version served, an updater with an empty own version reports kNoOwnVersion.
  unknown->AddCaCertificates({cert_});
  server_->Put("/file/update/update.info", "version:2.0.10.0\npackage:p\n");
  EXPECT_EQ(unknown->CheckUpdate(base_, &version, &notes), CAutoUpdater::kNoOwnVersion);
  // A folder where nothing is served gives kOpenFailed.
  EXPECT_EQ(Updater(public_key_)->CheckUpdate(base_ + "missing/", &version, &notes),
            CAutoUpdater::kOpenFailed);
}

TEST_F(AutoUpdaterHttpsTest, RefusesUnverifiedHostsAndPlainHttp) {
  Offer("build", Sign("build", "sign.key"));
  QString version, notes;
  // The test authority is not trusted: the certificate does not verify.
  CAutoUpdater untrusting("2.0.9.0", public_key_, "mirabel");
  // Without AddCaCertificates the self-made certificate does not verify, so the TLS handshake
  // fails.
  EXPECT_EQ(untrusting.CheckUpdate(base_, &version, &notes), CAutoUpdater::kOpenFailed);
  QString plain = base_;
  plain.replace("https://", "http://");
  // The unchanged request count shows that the plain http URL never produced a request at the
  // server.
  int before = server_->requests;
  EXPECT_EQ(Updater(public_key_)->CheckUpdate(plain, &version, &notes), CAutoUpdater::kOpenFailed);
  EXPECT_EQ(server_->requests, before);
}

TEST_F(AutoUpdaterHttpsTest, DownloadsASignedBuildIntoAPrivateFolder) {
  QByteArray build(100000, 'x');
  Offer(build, Sign(build, "sign.key"));
  QString path;
  ASSERT_EQ(Updater(public_key_)->DownloadUpdate(base_, &path), CAutoUpdater::kNewer);
  // The build is saved under the updater's third constructor argument, not under the package name
  // mirabel-2.0.10.0.
  EXPECT_EQ(QFileInfo(path).fileName(), "mirabel");
  EXPECT_EQ(ReadAll(path), build);
  struct stat st;
  ASSERT_EQ(stat(QFileInfo(path).absolutePath().toLocal8Bit().constData(), &st), 0);
  // The folder must be 0700, and the file must have no group or other permission bits.
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  ASSERT_EQ(stat(path.toLocal8Bit().constData(), &st), 0);
  EXPECT_EQ(st.st_mode & 0077, 0u);

  // A second download gets a folder of its own.
  QString second;
  ASSERT_EQ(Updater(public_key_)->DownloadUpdate(base_, &second), CAutoUpdater::kNewer);
  // Each download makes a fresh folder under the temporary root.
  EXPECT_NE(QFileInfo(second).absolutePath(), QFileInfo(path).absolutePath());
}

TEST_F(AutoUpdaterHttpsTest, RefusesBadSignaturesTruncatedBuildsAndMissingKeys) {
  QByteArray build(50000, 'y');
  struct Case {
    const char* name;
    QByteArray signature;
    bool truncated;
    QByteArray key;
    int result;
  };
  QByteArray good = Sign(build, "sign.key");
  QByteArray tampered = good;
  // Flipping the lowest bit of the first byte makes a signature that no longer verifies.
  tampered[0] = static_cast<char>(tampered[0] ^ 1);
  // Any signature that does not verify, an empty one, and a key that does not parse all give
  // kBadSignature. A cut-short build gives kIncomplete even when its signature is good. An empty
  // key gives kNoKey.
  const Case cases[] = {
      {"other key", Sign(build, "other.key"), false, public_key_, CAutoUpdater::kBadSignature},
      {"tampered", tampered, false, public_key_, CAutoUpdater::kBadSignature},
      {"no signature", QByteArray(), false, public_key_, CAutoUpdater::kBadSignature},
      {"truncated", good, true, public_key_, CAutoUpdater::kIncomplete},
      {"no key", good, false, QByteArray(), CAutoUpdater::kNoKey},
      {"not a key", good, false, "garbage", CAutoUpdater::kBadSignature},
  };
  for (const Case& c : cases) {
    // All three files are served again for each case, so the previous case's build and signature
    // are replaced.
    Offer(build, c.signature, c.truncated);
    QString path;
    EXPECT_EQ(Updater(c.key)->DownloadUpdate(base_, &path), c.result) << c.name;
    EXPECT_TRUE(path.isEmpty()) << c.name;
  }
  // Nothing refused was left behind.
  EXPECT_TRUE(QDir(dir_.path() + "/tmp").isEmpty());
}

TEST_F(AutoUpdaterHttpsTest, NoConnectionMakesNoRequest) {
  // Overrides only the connectivity hook, so both calls must stop before any request.
  class Offline : public CAutoUpdater {
   public:
    using CAutoUpdater::CAutoUpdater;

   protected:
    bool IsConnected(const QUrl&) override { return false; }
  };
  Offer("build", Sign("build", "sign.key"));
  Offline offline("2.0.9.0", public_key_, "mirabel");
  QString version, notes, path;
  EXPECT_EQ(offline.CheckUpdate(base_, &version, &notes), CAutoUpdater::kNoConnection);
  EXPECT_EQ(offline.DownloadUpdate(base_, &path), CAutoUpdater::kNoConnection);
  // The fixture's server is new for each test, so zero means no request at all.
  EXPECT_EQ(server_->requests, 0);
}

// Collects what Qt prints while it lives.
class QtMessages {
 public:
  // A message handler is a plain function pointer, so the capture-free lambda reaches the list
  // through the static lines_. Each new instance repoints lines_ to its own list.
  QtMessages() {
    lines_ = &lines;
    previous_ = qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString& m) {
      lines_->append(m);
    });
  }
  // Restores the handler that was installed before, then clears the pointer so no later message
  // reaches a destroyed list.
  ~QtMessages() {
    qInstallMessageHandler(previous_);
    lines_ = nullptr;
  }
  QStringList lines;

 private:
  static QStringList* lines_;
  QtMessageHandler previous_;
};
QStringList* QtMessages::lines_ = nullptr;

// The server accepts the TCP connection but never answers the TLS handshake. The 300 ms stall
// timeout must fail both the check and the download with kOpenFailed and leave a non-empty
// last_error. No Qt warning containing "not open" may be printed while the aborted reply is
// handled.
TEST_F(AutoUpdaterHttpsTest, AStalledHostFailsTheRequestAndItsAbortedReplyIsNotRead) {
  // A host that takes the connection and never says a word.
  QTcpServer silent;
  ASSERT_TRUE(silent.listen(QHostAddress(QStringLiteral("127.0.0.1")), 0));
  const QString base = QStringLiteral("https://127.0.0.1:%1/file/update/").arg(silent.serverPort());
  QtMessages messages;
  auto updater = Updater(public_key_);
  // Short, so that the two stalled calls end quickly.
  updater->SetStallTimeout(300);
  QString version, notes, path;
  EXPECT_EQ(updater->CheckUpdate(base, &version, &notes), CAutoUpdater::kOpenFailed);
  EXPECT_EQ(updater->DownloadUpdate(base, &path), CAutoUpdater::kOpenFailed);
  EXPECT_FALSE(updater->last_error().isEmpty());
  EXPECT_TRUE(messages.lines.filter(QStringLiteral("not open")).isEmpty())
      << messages.lines.join(QLatin1Char('\n')).toStdString();
}

}  // namespace
