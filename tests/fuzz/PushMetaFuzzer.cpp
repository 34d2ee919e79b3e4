// The meta file that opens a pushed stream, as the push receiver takes it:
// parsed within the length limit, every pushed state checked, its clock
// placed into the receiver's order, and planned against no local row, an
// older and a newer local row, in every backup role. A state that passes
// the checks never plans a change that names no kind.
#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>

#include <string>
#include <vector>

#include "kernel.pb.h"
#include "kernel/libevent/TarPutRequestParser.h"
#include "kernel/utils/FileStat.h"
#include "kernel/utils/PeerInput.h"
#include "kernel/utils/VClock.h"
#include "kernel/worker/SyncMask.h"
#include "kernel/worker/SyncPlan.h"

namespace {

void Check(bool condition) {
  if (!condition) abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0 || static_cast<int64_t>(size) > qn::kMaxPushMetaLength) return 0;
  qn::MsgPushSyncMeta meta;
  if (!meta.ParseFromArray(data, static_cast<int>(size))) return 0;
  const qn::MsgRemoteMeta& remote_meta = meta.remote_meta();
  for (const std::string& uuid : remote_meta.uuids()) (void)qn::IsValidUuid(uuid);

  // The receiver's order: one more tree than the pusher names.
  const int uuid_count = remote_meta.uuids_size();
  std::vector<int32_t> map;
  for (int i = 0; i < uuid_count; ++i) map.push_back((i + 1) % (uuid_count + 1));
  const int count = uuid_count + 1;
  for (const qn::MsgStat& msg : remote_meta.stats()) {
    if (qn::CheckPeerStat(msg, uuid_count) != qn::ERR_SUCCESS) continue;
    Check(qn::IsValidPeerPath(msg.path()));
    qn::FileStat remote(msg, map, count);
    remote.unix_attr &= 0777;
    Check(remote.vclock.count() <= count);

    qn::FileStat older = remote;
    older.vclock = qn::VClock(std::vector<int32_t>(count, INT32_MIN));
    older.sha1 = "local";
    qn::FileStat newer = remote;
    newer.vclock = qn::VClock(std::vector<int32_t>(count, INT32_MAX));
    for (int backup_type = 0; backup_type <= 2; ++backup_type) {
      const qn::FileStat* locals[] = {nullptr, &older, &newer};
      for (const qn::FileStat* local : locals) {
        int mask = qn::PlanReceivedChange(local, remote, backup_type);
        Check(mask == qn::kNoChange || qn::IsValidSyncMask(mask));
        qn::SyncPairPlan plan = qn::PlanSyncPair(local, &remote, 3, backup_type, 0);
        Check(plan.direction == qn::kSyncNothing || qn::IsValidSyncMask(plan.mask));
      }
    }
  }
  return 0;
}
