// The change sequence counter: one process-wide number that gives every
// change written to any File table a fresh, ever-growing sequence number
// (the column usn). Peers ask for everything newer than the largest usn they
// hold, so the number never goes backwards and is never handed out twice.
#ifndef QN_UTILS_USN_H_
#define QN_UTILS_USN_H_

#include <stdint.h>

#include <string>

#include "kernel/utils/ErrorCode.h"

namespace qn {

// Raises the counter to one more than the largest usn stored in the File
// table of any normal tree (1 when there is none). The counter is never
// lowered: a second start-up in the same process that finds a smaller
// stored maximum keeps the current value. The first error of a tree's query
// is returned and the counter is left as it was.
err_t InitUsn();

// The current number; the counter moves on by one. Safe from any thread.
int64_t NextUsn();

// The largest usn in the File table of the tree |tree_uuid| (0 for an empty
// table). ERR_CONTENT when the table cannot be read.
err_t GetTreeMaxUsnFromContent(const std::string& tree_uuid, int64_t* out);

}  // namespace qn

#endif  // QN_UTILS_USN_H_
