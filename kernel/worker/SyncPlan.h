// The planning rule of one path of a tree pair: from the local row and the
// peer's row (either may be missing, never both), their clocks, the sync's
// permission and the backup role of the tree that would change, whether
// this device pulls, pushes or leaves the path, and with which sync mask.
// A pure decision: it reads nothing and changes nothing.
#ifndef QN_WORKER_SYNC_PLAN_H_
#define QN_WORKER_SYNC_PLAN_H_

#include <stdint.h>

namespace qn {

class FileStat;

enum SyncDirection {
  kSyncNothing = 0,
  kSyncPull = 1,  // the local tree takes the peer's state
  kSyncPush = 2,  // the peer's tree takes the local state
};

struct SyncPairPlan {
  int direction = kSyncNothing;
  int mask = 0;
  // A pair that needs nothing may count as consistent: one file with this
  // length.
  bool consistent = false;
  int64_t consistent_bytes = 0;
};

// |permission|: the sync's stored permission (TableSync::PERM_RDONLY: never
// pushes; PERM_WRONLY: never pulls). The backup types (0 none, 1 source,
// 2 destination) are those of the local and the remote tree; the one of
// the tree that would change decides.
SyncPairPlan PlanSyncPair(const FileStat* local, const FileStat* remote, int permission,
                          int local_backup_type, int remote_backup_type);

// PlanReceivedChange's answer when the pushed state changes nothing.
constexpr int kNoChange = -1;

// The mask of a pushed state |remote| received against the local row
// |local| (none: insert) of a tree of |local_backup_type|: an update when
// the pushed clock is newer, a conflict when both changed; kNoChange when
// the local row is as new or newer, for a removal into a backup
// destination, and for a path a backup source does not hold.
int PlanReceivedChange(const FileStat* local, const FileStat& remote, int local_backup_type);

// The state bits of a change whose target is |target| (none: insert) and
// whose source is |source|, without operation and data bits.
int SyncStateBits(const FileStat* target, const FileStat& source);

}  // namespace qn

#endif  // QN_WORKER_SYNC_PLAN_H_
