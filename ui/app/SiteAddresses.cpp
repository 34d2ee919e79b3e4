#include "ui/app/SiteAddresses.h"

#include <QFile>
#include <QRegularExpression>

#include "ui/app/CAutoUpdater.h"
#include "ui/app/CRegisterKey.h"

namespace mirabel {

QString SiteOption(const char* name, const char* fallback) {
  CRegisterKey key;
  QString value;
  if (key.ReadString(name, &value) && !value.trimmed().isEmpty()) return value.trimmed();
  return QString::fromLatin1(fallback);
}

QString UpdateBaseUrl() {
  QString host = SiteOption(kOptUpdateHost, kDefaultUpdateHost);
  while (host.endsWith(QLatin1Char('/'))) host.chop(1);
  return host + QLatin1String(kUpdatePath);
}

QByteArray UpdatePublicKey() {
  QString path = SiteOption(kOptUpdateKeyFile, "");
  if (path.isEmpty()) return QByteArray();
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return QByteArray();
  // At most the first 64 KiB of the key file are read.
  return file.read(64 * 1024);
}

std::vector<std::string> BootstrapHosts() {
  std::vector<std::string> hosts;
  CRegisterKey key;
  QString value;
  if (!key.ReadString(kOptBootstrapHosts, &value)) return hosts;
  static const QRegularExpression kSeparators(QStringLiteral("[,\\s]+"));
  // Any run of commas and whitespace separates entries, so "a, b  c" gives a, b and c. A value
  // made only of separators gives no hosts.
  for (const QString& entry : value.split(kSeparators, Qt::SkipEmptyParts)) {
    hosts.push_back(entry.toStdString());
  }
  return hosts;
}

}  // namespace mirabel
