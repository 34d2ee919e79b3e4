// The text form of the static peer list that the manual address dialog
// edits: one peer a line, "address:port".
//
// A line is kept only when the kernel will store it and can use it: a
// numeric IPv4 address in plain dotted form and a port of 1024 to 65535 (the
// kernel's own rule for static peers). Blanks anywhere in a line are ignored.
// Every other non-empty line is dropped and named by its text, so nothing the
// user typed disappears without a word.
#ifndef QN_UI_APP_PEER_LINES_H_
#define QN_UI_APP_PEER_LINES_H_

#include <QString>
#include <QStringList>
#include <vector>

#include "kernel/utils/IpPort.h"

namespace peerlines {

// Lines longer than this are dropped.
constexpr int kMaxLineLength = 260;

// Parses one line (blanks ignored). False when the line is not usable; |out|
// is then left as it was.
bool ParsePeerLine(const QString& line, qn::IpPort* out);

// Parses every line of |lines|: usable ones go to |peers| in order, the
// indexes of the others (empty lines aside) to |dropped|.
void ParsePeerLines(const QStringList& lines, std::vector<qn::IpPort>* peers,
                    std::vector<int>* dropped);

// The edit's text for a stored list: "address:port\r\n" per peer.
QString FormatPeers(const std::vector<qn::IpPort>& peers);

// The message naming the dropped lines of |lines| by their text, each quoted
// and followed by a blank: "Ip in Line: \"nas:80\" \"1.2.3.4:99999\" ".
QString DroppedLinesMessage(const QStringList& lines, const std::vector<int>& dropped);

}  // namespace peerlines

#endif  // QN_UI_APP_PEER_LINES_H_
