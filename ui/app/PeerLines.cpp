#include "ui/app/PeerLines.h"

#include "kernel/utils/PeerInput.h"

namespace peerlines {
namespace {

// A port text: digits only, no sign, in the kernel's range.
bool ParsePort(const QString& text, int* port) {
  if (text.isEmpty() || text.size() > 5) return false;
  for (QChar c : text) {
    if (c < QChar('0') || c > QChar('9')) return false;
  }
  const int value = text.toInt();
  if (!qn::IsValidPort(value)) return false;
  *port = value;
  return true;
}

// Four decimal numbers of 0 to 255 joined by single dots: the kernel's
// rule for a peer's address, IPv4 only.
bool IsIpv4Text(const QString& text) {
  for (QChar c : text) {
    if (!((c >= QChar('0') && c <= QChar('9')) || c == QChar('.'))) return false;
  }
  return qn::IsValidPeerAddress(text.toStdString(), false, nullptr);
}

// The line without the blanks the user may have typed around its parts.
QString WithoutBlanks(const QString& line) {
  QString text = line;
  text.remove(QChar(' '));
  text.remove(QChar('\r'));
  text.remove(QChar('\t'));
  return text;
}

}  // namespace

bool ParsePeerLine(const QString& line, qn::IpPort* out) {
  if (line.size() > kMaxLineLength) return false;
  const QString text = WithoutBlanks(line);
  const int colon = text.indexOf(QChar(':'));
  if (colon < 0) return false;
  const QString address = text.left(colon);
  int port = 0;
  if (!ParsePort(text.mid(colon + 1), &port) || !IsIpv4Text(address)) return false;
  out->ip = address.toStdString();
  out->port = port;
  return true;
}

void ParsePeerLines(const QStringList& lines, std::vector<qn::IpPort>* peers,
                    std::vector<int>* dropped) {
  for (int i = 0; i < lines.size(); ++i) {
    if (WithoutBlanks(lines[i]).isEmpty()) continue;
    qn::IpPort peer;
    if (ParsePeerLine(lines[i], &peer)) {
      peers->push_back(peer);
    } else {
      dropped->push_back(i);
    }
  }
}

QString FormatPeers(const std::vector<qn::IpPort>& peers) {
  QString text;
  for (const qn::IpPort& peer : peers) {
    text += QString::fromStdString(peer.ip) + QString(":%1\r\n").arg(peer.port);
  }
  return text;
}

QString DroppedLinesMessage(const QStringList& lines, const std::vector<int>& dropped) {
  QString message = "Ip in Line: ";
  for (int index : dropped) {
    QString text = index >= 0 && index < lines.size() ? lines[index] : QString();
    text.remove(QChar('\r'));
    message += QString("\"%1\" ").arg(text.trimmed());
  }
  return message;
}

}  // namespace peerlines
