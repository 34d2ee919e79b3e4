/*
 * Refreshes the status counts of tree pairs. The handler walks the trees with a visitor whose
 * VisitTreePair loads each pair into a SyncUpdater and runs a counts-only Update; a pair that
 * fails Initialize is logged and skipped.
 */
#include "kernel/worker/UpdateAllTreePairStatusHandler.h"

#include "kernel/utils/InnerRequests.h"
#include "kernel/utils/Log.h"
#include "kernel/worker/SyncUpdater.h"

namespace qn {

void UpdateTreePairStatusTraverseVisitor::VisitTreePair(int local_tree_id, int other_tree_id) {
  SyncUpdater updater(local_tree_id, other_tree_id);
  if (!updater.Initialize()) {
    QN_LOG_ERROR("SyncUpdater::Initialize fail");
    return;
  }
  updater.Update(nullptr, nullptr);  // counts only: no task runs
}

err_t UpdateAllTreePairStatusHandler::HandleMessage(const ZmqSocket& socket,
                                                    const MsgHead& /*head*/, void* /*context*/) {
  UpdateTreePairStatusTraverseVisitor visitor;
  // A failed walk is only logged; the empty reply still goes out, as the REQ exchange needs one.
  if (!TreeTraverse(&visitor)) QN_LOG_ERROR("UpdateAllTreePairStatus: the trees could not be read");
  UpdateAllTreePairStatusResponse response;
  return Request::SendTo(response, socket);
}

}  // namespace qn
