/*
 * Checks an update host for a newer build and downloads it. CheckCommon fetches base_url +
 * "update.info" over HTTPS, parses its version, package and notes, and compares the offered
 * version with the program's own. CheckUpdate returns only that verdict; DownloadUpdate goes on to
 * fetch the package and its ".sig" file, verifies the signature with the configured public key,
 * and writes the build into a new private folder under the temp directory. Fetch runs each request
 * on its own event loop, which a size limit, a stall time-out or the shared stop flag can cut
 * short.
 */
#include "ui/app/CAutoUpdater.h"

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <stdlib.h>

#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QHostAddress>
#include <QNetworkAccessManager>
#include <QNetworkInterface>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSslConfiguration>
#include <QTimer>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <memory>
#include <string>

namespace {

constexpr qint64 kInfoReadLimit = 4096;
constexpr int kVersionMax = 15;
constexpr int kPackageMax = 259;
// How often a running request looks at the stop flag.
constexpr int kStopPollMs = 20;

// Reads one whitespace-delimited token at |pos| after skipping white space.
QString ReadToken(const QString& text, int* pos) {
  while (*pos < text.size() && text[*pos].isSpace()) ++*pos;
  // An empty token is returned when only white space remains.
  int start = *pos;
  while (*pos < text.size() && !text[*pos].isSpace()) ++*pos;
  return text.mid(start, *pos - start);
}

}  // namespace

CAutoUpdater::CAutoUpdater(QString own_version, QByteArray public_key_pem,
                           QString program_file_name)
    : own_version_(std::move(own_version)),
      public_key_pem_(std::move(public_key_pem)),
      program_file_name_(std::move(program_file_name)),
      temp_root_(QDir::tempPath()) {}

CAutoUpdater::~CAutoUpdater() = default;

void CAutoUpdater::AddCaCertificates(const QList<QSslCertificate>& certificates) {
  extra_ca_.append(certificates);
}

// The text must begin exactly with "version:"; a "package:" token may follow after white space,
// and everything after the package name is the notes.
bool CAutoUpdater::ParseUpdateInfo(const QString& text, QString* version, QString* package,
                                   QString* notes) {
  version->clear();
  package->clear();
  static const QString kVersionTag = QStringLiteral("version:");
  static const QString kPackageTag = QStringLiteral("package:");
  // The notes start one character after the package name as it stands on its
  // line (not at its first occurrence: a name such as "p" also occurs in
  // "package:").
  qsizetype package_end = 0;
  if (text.startsWith(kVersionTag)) {
    int pos = kVersionTag.size();
    QString v = ReadToken(text, &pos);
    // A version of 1 to 15 characters is kept; anything else leaves both the version and the
    // package empty.
    if (!v.isEmpty() && v.size() <= kVersionMax) {
      *version = v;
      while (pos < text.size() && text[pos].isSpace()) ++pos;
      if (text.mid(pos, kPackageTag.size()) == kPackageTag) {
        pos += kPackageTag.size();
        QString p = ReadToken(text, &pos);
        // The package may be empty; a name longer than 259 characters is not kept, and the notes
        // then fall back to position 0.
        if (p.size() <= kPackageMax) {
          *package = p;
          package_end = pos;
        }
      }
    }
  }
  // The notes are everything after the package name; e.g. a package ending at index 30 in a
  // 50-character text gives the last 50 - 31 = 19 characters. With no package, package_end is 0
  // and the notes are everything after the first character.
  qsizetype notes_length = text.size() - (package_end + 1);
  if (notes_length > 0) *notes = text.right(notes_length);
  return true;
}

bool CAutoUpdater::ParseVersion(const QString& text, int parts[4]) {
  std::string s = text.toStdString();
  const char* p = s.c_str();
  for (int i = 0; i < 4; ++i) {
    char* end = nullptr;
    errno = 0;
    long value = std::strtol(p, &end, 10);
    if (end == p) return false;
    // Out-of-range parts are clamped to the int range instead of failing.
    if (value > INT_MAX) value = INT_MAX;
    if (value < INT_MIN) value = INT_MIN;
    parts[i] = static_cast<int>(value);
    p = end;
    if (i < 3) {
      if (*p != '.') return false;
      ++p;
    }
  }
  return true;
}

int CAutoUpdater::CompareVersions(const QString& offered, const QString& own) {
  int a[4];
  int b[4];
  // If either version does not parse, the result is -21, which CheckCommon treats like "not newer"
  // because it is not 1.
  if (!ParseVersion(offered, a) || !ParseVersion(own, b)) return -21;
  for (int i = 0; i < 4; ++i) {
    if (a[i] != b[i]) return a[i] > b[i] ? 1 : -1;
  }
  return 0;
}

bool CAutoUpdater::VerifySignature(const QByteArray& data, const QByteArray& signature,
                                   const QByteArray& public_key_pem) {
  // Without a key or a signature, the signature is never accepted.
  if (public_key_pem.isEmpty() || signature.isEmpty()) return false;
  std::unique_ptr<BIO, decltype(&BIO_free)> bio(
      BIO_new_mem_buf(public_key_pem.constData(), static_cast<int>(public_key_pem.size())),
      &BIO_free);
  if (!bio) return false;
  std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(
      PEM_read_bio_PUBKEY(bio.get(), nullptr, nullptr, nullptr), &EVP_PKEY_free);
  if (!key) return false;
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
  if (!ctx) return false;
  int id = EVP_PKEY_get_base_id(key.get());
  // Ed25519 and Ed448 keys sign the message directly and need a null digest; every other key type
  // is checked over SHA-256.
  const EVP_MD* md = (id == EVP_PKEY_ED25519 || id == EVP_PKEY_ED448) ? nullptr : EVP_sha256();
  if (EVP_DigestVerifyInit(ctx.get(), nullptr, md, nullptr, key.get()) != 1) return false;
  // Only a return value of 1 means the signature matched; 0 and negative errors both give false.
  return EVP_DigestVerify(ctx.get(), reinterpret_cast<const unsigned char*>(signature.constData()),
                          static_cast<size_t>(signature.size()),
                          reinterpret_cast<const unsigned char*>(data.constData()),
                          static_cast<size_t>(data.size())) == 1;
}

bool CAutoUpdater::IsConnected(const QUrl& url) {
  QHostAddress host(url.host());
  // A loopback host counts as reachable without looking at the interfaces.
  if (url.host() == QLatin1String("localhost") || (!host.isNull() && host.isLoopback())) {
    return true;
  }
  // Otherwise, any interface that is up, running and not loopback counts as a connection.
  for (const QNetworkInterface& iface : QNetworkInterface::allInterfaces()) {
    auto flags = iface.flags();
    if ((flags & QNetworkInterface::IsUp) && (flags & QNetworkInterface::IsRunning) &&
        !(flags & QNetworkInterface::IsLoopBack)) {
      return true;
    }
  }
  return false;
}

bool CAutoUpdater::Fetch(const QUrl& url, qint64 limit, QByteArray* body, bool* complete) {
  body->clear();
  *complete = false;
  // Only https URLs with a host are fetched.
  if (url.scheme() != QLatin1String("https") || url.host().isEmpty()) return false;
  // A stop already requested ends the call before any request is made.
  if (stop_ != nullptr && stop_->load()) return false;
  QNetworkAccessManager manager;
  QNetworkRequest request(url);
  QSslConfiguration ssl = QSslConfiguration::defaultConfiguration();
  // Extra CAs are added to the defaults, not used in place of them, and the peer is always
  // verified.
  if (!extra_ca_.isEmpty()) {
    QList<QSslCertificate> cas = ssl.caCertificates();
    cas.append(extra_ca_);
    ssl.setCaCertificates(cas);
  }
  ssl.setPeerVerifyMode(QSslSocket::VerifyPeer);
  request.setSslConfiguration(ssl);
  // The time-out applies to a stalled transfer, not to the whole download.
  request.setTransferTimeout(stall_timeout_ms_);
  request.setAttribute(QNetworkRequest::CacheLoadControlAttribute,
                       QNetworkRequest::AlwaysNetwork);
  // Redirects are followed only to the same origin.
  request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                       QNetworkRequest::SameOriginRedirectPolicy);
  std::unique_ptr<QNetworkReply> reply(manager.get(request));
  QEventLoop loop;
  bool limited = false;
  // With a limit, reading stops as soon as that many bytes have arrived.
  QObject::connect(reply.get(), &QNetworkReply::readyRead, &loop, [&] {
    body->append(reply->readAll());
    if (limit > 0 && body->size() >= limit) {
      body->truncate(limit);
      limited = true;
      loop.quit();
    }
  });
  QObject::connect(reply.get(), &QNetworkReply::finished, &loop, &QEventLoop::quit);
  // The stop flag is set from another thread; the request is aborted here,
  // on the thread that owns it.
  bool stopped = false;
  QTimer stop_poll;
  if (stop_ != nullptr) {
    // The flag is polled every 20 ms on this thread, and the loop is left so the abort happens
    // below.
    QObject::connect(&stop_poll, &QTimer::timeout, &loop, [&] {
      if (!stop_->load()) return;
      stopped = true;
      loop.quit();
    });
    stop_poll.start(kStopPollMs);
  }
  // A reply that is already finished skips the loop, so no signal is missed.
  if (!reply->isFinished()) loop.exec();
  stop_poll.stop();
  if (stopped) {
    reply->abort();
    return false;
  }
  // Hitting the limit counts as complete: e.g. 4096 bytes of a longer update.info are parsed.
  if (limited) {
    reply->abort();
    *complete = true;
    return true;
  }
  // A reply whose transfer stalled past the time-out was aborted and closed:
  // there is nothing more to read from it.
  if (reply->isOpen()) body->append(reply->readAll());
  int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
  if (reply->error() != QNetworkReply::NoError) last_error_ = reply->errorString();
  // Any status other than 200 fails; the network error text is kept in preference to the status
  // message.
  if (status != 200) {
    if (last_error_.isEmpty()) last_error_ = QStringLiteral("HTTP status %1").arg(status);
    return false;
  }
  // The body is complete only with no error and, when the server sent a length, exactly that many
  // bytes.
  QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
  *complete = reply->error() == QNetworkReply::NoError &&
              (!length.isValid() || length.toLongLong() == body->size());
  if (limit > 0 && body->size() > limit) body->truncate(limit);
  return true;
}

const char* CAutoUpdater::ResultText(int result) {
  switch (result) {
    case kNewer: return "a newer version is offered";
    case kNoConnection: return "no network connection";
    case kOpenFailed: return "the update host could not be reached or refused the request";
    case kNothingRead: return "the update host sent an empty update.info";
    case kIncomplete: return "the package did not arrive or could not be saved whole";
    case kNoOwnVersion: return "the program's own version is unknown";
    case kNotNewer: return "no newer version is offered";
    case kBadSignature: return "the package does not match its signature";
    case kNoKey: return "no update signing key is set";
    default: return "unknown result";
  }
}

int CAutoUpdater::CheckCommon(const QString& base_url, QString* version, QString* package,
                              QString* notes) {
  QUrl info_url(base_url + QStringLiteral("update.info"));
  // No network means no request is made at all.
  if (!IsConnected(info_url)) return kNoConnection;
  QByteArray body;
  bool complete = false;
  if (!Fetch(info_url, kInfoReadLimit, &body, &complete)) return kOpenFailed;
  if (body.isEmpty()) return kNothingRead;
  // The fields are filled even when the result below is kNoOwnVersion or kNotNewer.
  ParseUpdateInfo(QString::fromLocal8Bit(body), version, package, notes);
  if (own_version_.isEmpty()) return kNoOwnVersion;
  // Only a strictly newer offer counts: equal, older or unparsable versions all give kNotNewer.
  if (CompareVersions(*version, own_version_) != 1) return kNotNewer;
  return kNewer;
}

int CAutoUpdater::CheckUpdate(const QString& base_url, QString* version, QString* notes) {
  QString offered;
  QString package;
  int result = CheckCommon(base_url, &offered, &package, notes);
  if (result == kNewer) *version = offered.left(259);
  return result;
}

int CAutoUpdater::DownloadUpdate(const QString& base_url, QString* package_path) {
  QString offered;
  QString package;
  QString notes;
  int result = CheckCommon(base_url, &offered, &package, &notes);
  if (result != kNewer) return result;
  // Without a key, nothing is downloaded, since the signature could not be checked.
  if (public_key_pem_.isEmpty()) return kNoKey;
  // A package name with a slash or a backslash is refused, so the URL is base_url followed by one
  // plain name.
  if (package.isEmpty() || package.contains(QLatin1Char('/')) ||
      package.contains(QLatin1Char('\\'))) {
    return kOpenFailed;
  }

  QByteArray build;
  bool complete = false;
  if (!Fetch(QUrl(base_url + package), 0, &build, &complete)) return kOpenFailed;
  // A build that arrived only in part is not checked or written.
  if (!complete) return kIncomplete;
  QByteArray signature;
  bool signature_complete = false;
  // The signature is fetched from the package URL plus ".sig" and must also arrive whole.
  if (!Fetch(QUrl(base_url + package + QStringLiteral(".sig")), 0, &signature,
             &signature_complete) ||
      !signature_complete) {
    return kBadSignature;
  }
  if (!VerifySignature(build, signature, public_key_pem_)) return kBadSignature;

  // A new private folder, made exclusively (0700), and the build in it.
  QByteArray pattern = QDir(temp_root_).filePath(QStringLiteral("mirabel-update-XXXXXX")).toLocal8Bit();
  // mkdtemp replaces the XXXXXX in place and creates the folder with owner-only access; on failure
  // nothing was created.
  if (mkdtemp(pattern.data()) == nullptr) return kIncomplete;
  QString dir = QString::fromLocal8Bit(pattern);
  QString path = QDir(dir).filePath(program_file_name_);
  QFile file(path);
  // NewOnly makes the open fail if the file already exists; a short write or a failed flush also
  // counts as failure.
  bool written = file.open(QIODevice::WriteOnly | QIODevice::NewOnly) &&
                 file.write(build) == build.size() && file.flush();
  file.close();
  // The owner may read, write and run the build; no other permissions are set.
  written = written && file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                           QFileDevice::ExeOwner);
  if (!written) {
    // On any write or permission failure, the whole new folder is removed.
    QDir(dir).removeRecursively();
    return kIncomplete;
  }
  *package_path = path;
  return kNewer;
}
