// The inner workers' job that refreshes the status counts of every enabled
// tree pair (MC_UPDATE_ALL_TREE_PAIR_STATUS_REQUEST): each pair is planned
// once without moving any file, and the plan's counts go to the pair's
// status. A pair that cannot be planned is skipped.
#ifndef QN_WORKER_UPDATE_ALL_TREE_PAIR_STATUS_HANDLER_H_
#define QN_WORKER_UPDATE_ALL_TREE_PAIR_STATUS_HANDLER_H_

#include "kernel/utils/MessageHandler.h"
#include "kernel/utils/Tree.h"

namespace qn {

// Refreshes the counts of each pair it visits.
class UpdateTreePairStatusTraverseVisitor : public ITreeTraverseVisitor {
 public:
  void VisitTreePair(int local_tree_id, int other_tree_id) override;
  void VisitTree(int /*local_tree_id*/) override {}
};

class UpdateAllTreePairStatusHandler : public MessageHandler {
 public:
  google::protobuf::Message* mutable_msg() override { return nullptr; }
  err_t HandleMessage(const ZmqSocket& socket, const MsgHead& head, void* context) override;
};

}  // namespace qn

#endif  // QN_WORKER_UPDATE_ALL_TREE_PAIR_STATUS_HANDLER_H_
