// Asks the update host whether a newer build of the program exists and
// downloads that build.
//
// The host serves, under one base URL, a text file "update.info":
//   "version:" <four numbers, at most 15 characters> <line break>
//   "package:" <package file name, at most 259 characters> <line break>
//   <release notes up to the end of the text>
// and beside it each package with its detached signature (package name +
// ".sig"). Only the first 4096 bytes of "update.info" are read.
//
// Downloaded code is never handed on unchecked:
// - the base URL must be https; the host's certificate is verified against the
//   system's certificate store (plus the extra authorities given, for tests);
// - the package must match its signature under the public key given (PEM; an
//   Ed25519 key, or an RSA / EC key over SHA-256). With no key the download is
//   refused with kNoKey, so an offered update can be shown but not installed;
// - the package is saved in a new private folder (0700, created exclusively)
//   under the program's own file name, and removed when it is refused.
//
// One object serves one check or one download on the caller's thread, which
// it blocks (it runs a local event loop). A stop flag, when given, is watched
// while a request runs: once it is set the request is aborted at once.
#ifndef MIRABEL_UI_APP_C_AUTO_UPDATER_H_
#define MIRABEL_UI_APP_C_AUTO_UPDATER_H_

#include <atomic>

#include <QByteArray>
#include <QList>
#include <QSslCertificate>
#include <QString>
#include <QUrl>

// The update host when the options name none: no real host.
inline constexpr char kDefaultUpdateHost[] = "https://update.mirabel.invalid";
// The path of the update files under the update host.
inline constexpr char kUpdatePath[] = "/file/update/";

class CAutoUpdater {
 public:
  // Results of CheckUpdate and DownloadUpdate.
  enum Result {
    kNewer = 0,         // check: newer version copied out; download: path copied out
    kNoConnection = 1,  // no network connection
    kOpenFailed = 2,    // "update.info" or the package cannot be fetched (or the URL is not https)
    kNothingRead = 3,   // "update.info" is empty
    kIncomplete = 5,    // the package was not received or written completely
    kNoOwnVersion = 6,  // the program's own version is unknown
    kNotNewer = 7,      // offered version not newer (or either not four numbers)
    kBadSignature = 8,  // the package or its signature does not match the key
    kNoKey = 9,         // no public key is set: updates cannot be installed
  };

  // |own_version|: the running program's version ("2.0.8.0"). |public_key_pem|:
  // the key packages are signed with ("" for none). |program_file_name|: the
  // name the package is saved under.
  CAutoUpdater(QString own_version, QByteArray public_key_pem, QString program_file_name);
  virtual ~CAutoUpdater();

  // Extra certificate authorities trusted beside the system's (tests).
  void AddCaCertificates(const QList<QSslCertificate>& certificates);
  // Set from another thread to give up (the program is quitting): a running
  // request is aborted and no further one starts. Must outlive the agent.
  void SetStopFlag(const std::atomic<bool>* stop) { stop_ = stop; }
  // Where the private download folder is made (default: the temporary folder).
  void SetTempRoot(const QString& dir) { temp_root_ = dir; }
  // How long a transfer may stall before it fails (default 60 s), so that a
  // hung host cannot hold the caller.
  void SetStallTimeout(int ms) { stall_timeout_ms_ = ms; }

  int CheckUpdate(const QString& base_url, QString* version, QString* notes);
  int DownloadUpdate(const QString& base_url, QString* package_path);

  // What a result means, for the log.
  static const char* ResultText(int result);
  // The network's own words for the last request that failed ("" if none).
  const QString& last_error() const { return last_error_; }

  // Splits an "update.info" text; always true (a malformed answer shows up as
  // an unparsable version).
  static bool ParseUpdateInfo(const QString& text, QString* version, QString* package,
                              QString* notes);
  // Four decimal numbers separated by "."; what follows the fourth is ignored.
  virtual bool ParseVersion(const QString& text, int parts[4]);
  // 1 offered newer, 0 equal, -1 older, -21 when either does not parse.
  int CompareVersions(const QString& offered, const QString& own);
  // Verifies |data| against the detached |signature| under |public_key_pem|.
  static bool VerifySignature(const QByteArray& data, const QByteArray& signature,
                              const QByteArray& public_key_pem);

 protected:
  // False when no network interface is up; no request is made then.
  virtual bool IsConnected(const QUrl& url);

 private:
  // Fetches |url| whole (at most |limit| bytes when > 0). False when it cannot
  // be opened; |complete| tells whether every announced byte arrived.
  bool Fetch(const QUrl& url, qint64 limit, QByteArray* body, bool* complete);
  int CheckCommon(const QString& base_url, QString* version, QString* package, QString* notes);

  QString own_version_;
  QByteArray public_key_pem_;
  QString program_file_name_;
  QString temp_root_;
  QList<QSslCertificate> extra_ca_;
  const std::atomic<bool>* stop_ = nullptr;
  int stall_timeout_ms_ = 60000;
  QString last_error_;
};

#endif  // MIRABEL_UI_APP_C_AUTO_UPDATER_H_
