// The authorities and table URIs of the kernel's databases.
#ifndef QN_DATABASE_CONTENT_URIS_H_
#define QN_DATABASE_CONTENT_URIS_H_

#include <string>

#include "kernel/database/Uri.h"

namespace qn {

extern const char kContentScheme[];             // "Content"
extern const char kContentProviderAuthority[];  // the encrypted main database
extern const char kPlainProviderAuthority[];    // the plain database
extern const char kTreeProviderAuthority[];     // prefix of a tree database's authority

// Tables of the main database.
extern const Uri kDeviceUri;
extern const Uri kDeviceIPUri;
extern const Uri kStaticPeerUri;
extern const Uri kSyncUri;
extern const Uri kTreeUri;
extern const Uri kConfigUri;
extern const Uri kDHTPeerUri;
extern const Uri kSyncListUri;
extern const Uri kSyncModeUri;
extern const Uri kShareSyncUri;
extern const Uri kPeerAddressUri;
// Tables of the plain database.
extern const Uri kHistoryUri;
extern const Uri kMiscUri;
// Whole providers (empty path).
extern const Uri kContentProviderUri;
extern const Uri kPlainProviderUri;

// "TreeProvider/<uuid>": the authority of one tree's database.
std::string GenTreeProviderAuthority(const std::string& tree_uuid);
// Content://TreeProvider/<uuid>/File: that tree's file table.
Uri GenTreeProviderFileUri(const std::string& tree_uuid);

}  // namespace qn

#endif  // QN_DATABASE_CONTENT_URIS_H_
