/*
 * Defines the scheme and authority strings and the table URIs that route each request: the
 * resolver picks a provider by a URI's authority, and the provider picks a table by its path.
 * Main-database tables share kContentProviderAuthority, plain ones kPlainProviderAuthority, and
 * each tree database gets its own authority built from its uuid.
 */
#include "kernel/database/ContentUris.h"

namespace qn {

const char kContentScheme[] = "Content";
const char kContentProviderAuthority[] = "ContentProvider";
const char kPlainProviderAuthority[] = "PlainProvider";
const char kTreeProviderAuthority[] = "TreeProvider";

const Uri kDeviceUri(kContentScheme, kContentProviderAuthority, "/Device");
const Uri kDeviceIPUri(kContentScheme, kContentProviderAuthority, "/DeviceIP");
const Uri kStaticPeerUri(kContentScheme, kContentProviderAuthority, "/StaticPeer");
const Uri kSyncUri(kContentScheme, kContentProviderAuthority, "/Sync");
const Uri kTreeUri(kContentScheme, kContentProviderAuthority, "/Tree");
const Uri kConfigUri(kContentScheme, kContentProviderAuthority, "/Config");
const Uri kDHTPeerUri(kContentScheme, kContentProviderAuthority, "/DHTPeer");
const Uri kSyncListUri(kContentScheme, kContentProviderAuthority, "/SyncList");
const Uri kSyncModeUri(kContentScheme, kContentProviderAuthority, "/SyncMode");
const Uri kShareSyncUri(kContentScheme, kContentProviderAuthority, "/ShareSync");
const Uri kPeerAddressUri(kContentScheme, kContentProviderAuthority, "/PeerAddress");
// History and Misc carry the plain database's authority, so the resolver sends them to a different
// provider than the tables above.
const Uri kHistoryUri(kContentScheme, kPlainProviderAuthority, "/History");
const Uri kMiscUri(kContentScheme, kPlainProviderAuthority, "/Misc");
const Uri kContentProviderUri(kContentScheme, kContentProviderAuthority, "");
const Uri kPlainProviderUri(kContentScheme, kPlainProviderAuthority, "");

// The prefix, a slash and the uuid: "abc" gives "TreeProvider/abc", and
// GenTreeProviderFileUri("abc") the URI with that authority and the path "/File".
std::string GenTreeProviderAuthority(const std::string& tree_uuid) {
  return std::string(kTreeProviderAuthority) + "/" + tree_uuid;
}

Uri GenTreeProviderFileUri(const std::string& tree_uuid) {
  return Uri(kContentScheme, GenTreeProviderAuthority(tree_uuid).c_str(), "/File");
}

}  // namespace qn
