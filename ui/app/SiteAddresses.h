// The addresses the desktop program reaches outside itself, as options of the
// options file (group "Setting"). Their defaults name no real host, so nothing
// is contacted until an installation sets them.
//
//   UpdateHost     https base of the update files ("<host>/file/update/")
//   UpdateKeyFile  PEM public key the update packages are signed with ("" none)
//   ReportHost     the host that feedback is sent to (a host name or IPv4
//                  address, port 80); when absent the one the kernel holds,
//                  at first a name that never resolves, so feedback is refused
//   HelpUrl        the help pages
//   WebUrl         the maker's web site (about box)
//   SupportMail    the support mail address (about box)
//   BootstrapHosts the DHT's bootstrap hosts, separated by commas or blanks,
//                  each a host name or IPv4 address with an optional ":port";
//                  none by default, so devices on other networks are found
//                  only through static peers or a host named here
#ifndef MIRABEL_UI_APP_SITE_ADDRESSES_H_
#define MIRABEL_UI_APP_SITE_ADDRESSES_H_

#include <string>
#include <vector>

#include <QByteArray>
#include <QString>

namespace mirabel {

inline constexpr char kOptUpdateHost[] = "UpdateHost";
inline constexpr char kOptUpdateKeyFile[] = "UpdateKeyFile";
inline constexpr char kOptReportHost[] = "ReportHost";
inline constexpr char kOptHelpUrl[] = "HelpUrl";
inline constexpr char kOptWebUrl[] = "WebUrl";
inline constexpr char kOptSupportMail[] = "SupportMail";
inline constexpr char kOptBootstrapHosts[] = "BootstrapHosts";

inline constexpr char kDefaultHelpUrl[] = "https://help.mirabel.invalid/";
inline constexpr char kDefaultWebUrl[] = "https://www.mirabel.invalid/";
inline constexpr char kDefaultSupportMail[] = "support@mirabel.invalid";

// The option |name|, or |fallback| when it is absent or empty.
QString SiteOption(const char* name, const char* fallback);
// The update base URL: the update host + "/file/update/".
QString UpdateBaseUrl();
// The update signing key (PEM) read from the file the options name; empty
// when none is set or it cannot be read.
QByteArray UpdatePublicKey();
// The entries of the BootstrapHosts option, in order; empty when it is absent.
std::vector<std::string> BootstrapHosts();

}  // namespace mirabel

#endif  // MIRABEL_UI_APP_SITE_ADDRESSES_H_
