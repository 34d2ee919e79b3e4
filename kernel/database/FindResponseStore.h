// A peer's answer to a find request, stored in this device's copy of the
// peer's tree (the remote tree's own database).
#ifndef QN_DATABASE_FIND_RESPONSE_STORE_H_
#define QN_DATABASE_FIND_RESPONSE_STORE_H_

#include <string>

#include "kernel.pb.h"
#include "kernel/database/TreeVClockOrder.h"
#include "kernel/utils/ErrorCode.h"

namespace qn {

class FileStat;
class OperationList;
class Uri;

// Rows written per transaction of a tree database, at most one more.
constexpr int kFindResponseBatchSize = 5000;

// Registers the tree uuids that |meta|'s clocks name and this device does
// not know yet, then writes every entry with its clock moved into this
// device's positions, in batches, in the order given (ascending usn).
// Entries whose path is not a valid tree-relative path are left out.
// An entry that cannot be written (its row changed meanwhile, or the batch
// failed) ends the storing there, so that the greatest stored usn never
// passes an entry that was not stored: the next find asks again from
// before it.
// ERR_SUCCESS; ERR_CONTENT when the new uuids cannot be stored, would pass the
// placeholder limit, or an entry was not written; ERR_INVALID_UUID for a bad or
// repeated uuid.
err_t StoreFindResponse(int sync_id, const char* remote_tree_uuid, const MsgRemoteMeta& meta);

// Records now (seconds) as the time the rows of the remote tree were last
// fetched (its Tree row's last_find).
void StampLastFind(const std::string& remote_tree_uuid);

// Queues the row change for one received entry: an update of the File row
// with that path that applies only while the row still holds the usn read
// now, or an insert when there is no row.
void AppendRemoteFileStatOperation(const Uri& file_uri, const FileStat& stat,
                                   OperationList* list);

}  // namespace qn

#endif  // QN_DATABASE_FIND_RESPONSE_STORE_H_
