// The remote preview of a sync created on another device: brings this
// device's copies of the peers' trees up to date, page by page, then lists
// one folder from the freshest copy plus what only this device's own tree
// of the sync holds. Runs on the caller's thread and waits for peers at most
// 5000 ms per page.
#ifndef QN_REMOTE_LISTING_H_
#define QN_REMOTE_LISTING_H_

#include <stdint.h>

#include <string>
#include <vector>

#include "kernel/utils/ErrorCode.h"
#include "kernel/utils/FileMeta.h"

namespace qn {

class Sync;

// The direct children of the folder |path| ("/" for the root) of the sync.
// ERR_SYNC_NOENT ("Noent Sync(%d)") for a sync that is not a live sync created
// on another device, or whose share has ended; ERR_INVALID_PATH for a path that
// is not a valid tree-relative path. Peers that cannot be reached only leave
// the stored copy as it was: the listing is then made from what is stored.
err_t ListSync(int32_t sync_id, const std::string& path, std::vector<FileMeta>* files);

// Fetches the rows changed since what is stored here of one remote tree of
// |sync|: the first page is asked of every live tree on an online, non-mobile
// device at every address; the first tree to answer without an error is
// paged through at the address that answered. |local_tree_uuid| is this
// device's tree of the sync, or empty. Reports only through the log.
void FindRemoteTree(const std::string& local_tree_uuid, const Sync& sync);

}  // namespace qn

#endif  // QN_REMOTE_LISTING_H_
