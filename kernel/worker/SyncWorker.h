// A worker of the sync pool ("inproc://sync_backend", four of them): syncs
// one pair of trees per request. The router hands it a sync request and
// keeps any other sync of the same local tree away meanwhile; the worker
// locks the pair, fetches the peer's changed rows page by page, plans the
// pair, moves the files when the request is manual or the pair syncs
// automatically, and records the time of the sync.
#ifndef QN_WORKER_SYNC_WORKER_H_
#define QN_WORKER_SYNC_WORKER_H_

#include <memory>
#include <string>

#include "kernel.pb.h"
#include "kernel/utils/Device.h"
#include "kernel/utils/ErrorCode.h"
#include "kernel/utils/InnerRequests.h"
#include "kernel/utils/MessageHandler.h"
#include "kernel/worker/SyncUpdater.h"
#include "kernel/worker/Worker.h"

namespace qn {

// The time one page of the Find exchange may take.
constexpr int kSyncFindTimeoutMs = 5000;

class SyncRetry;

// The sync of one pair, for one request.
class SyncPairUpdater : public SyncUpdater {
 public:
  // |retry| (not owned, may be null) learns of every pass that took the
  // pair's lock and whether the peer refused it.
  SyncPairUpdater(int local_tree_id, int remote_tree_id, bool is_manual,
                  SyncRetry* retry = nullptr);

  // The whole sync. The outcome is result(): ERR_SUCCESS, ERR_GENERAL for a
  // busy pair (the request is kept and issued again as soon as the pair is
  // let go) or a failed transfer, ERR_TIMEOUT when the peer did not answer,
  // or the error of the Find exchange or of storing its rows. A pair that
  // cannot be synced (invalid, peer offline, local tree disabled) ends with
  // ERR_SUCCESS and nothing done. Once the peer has not answered an exchange in
  // time, or has refused a transfer because the pair was busy there, the pass
  // asks it nothing more and lets go of the pair. Pulls that the pass could
  // not run because another writer held the local tree, and pulls of rows
  // that the peer changed while the pass ran, are handed to a next pass of
  // the pair, issued as soon as the tree or the pair is let go.
  void Run();

  err_t result() const { return result_; }
  // Whether the peer refused a transfer of the pass because the pair or its
  // tree was busy there.
  bool peer_refused() const;
  // The address through which the peer answered ("127.0.0.1" for a tree of
  // this device); empty before.
  const std::string& host() const { return host_; }

  // Fetches the peer tree's rows changed since the largest usn held here, in
  // pages of 10000, from every address of the peer at first and then only
  // from the one that answered; each page is stored before the next is
  // asked. ERR_SUCCESS or the error (also kept as the result).
  err_t Find();
  // Whether the last Find stored rows of the peer newer than any held
  // before. Rows that were fetched but left out as invalid do not count.
  bool found_new_rows() const { return found_new_rows_; }
  // Whether files move without a manual request: never into a backup
  // destination, else when the pair's mode is automatic.
  bool IsAutoSync() const;

 private:
  void UpdateAndExecute();

  std::unique_ptr<Device> remote_device_;
  err_t result_ = ERR_SUCCESS;
  std::string host_;
  bool found_new_rows_ = false;
  bool is_manual_;
  SyncRetry* retry_;
};

class SyncHanlder : public MessageHandler {
 public:
  // |retry| as for SyncPairUpdater.
  explicit SyncHanlder(SyncRetry* retry = nullptr) : retry_(retry) {}
  google::protobuf::Message* mutable_msg() override { return &msg_; }
  // Syncs the pair, then always answers with the pair's tree ids: the router
  // needs the answer to free the local tree. ERR_SUCCESS, or the send's error.
  err_t HandleMessage(const ZmqSocket& socket, const MsgHead& head, void* context) override;
  // The logged sync of one pair; its result.
  static err_t SyncTreePair(int local_tree_id, int remote_tree_id, bool is_manual,
                            SyncRetry* retry = nullptr);

 private:
  MsgSyncRequest msg_;
  SyncRetry* retry_;
};

class SyncWorker : public Worker {
 public:
  // |retry| as for SyncPairUpdater; it must outlive the worker.
  explicit SyncWorker(SyncRetry* retry = nullptr);

 protected:
  err_t Initialize() override { return ConnectSockets(kSyncBackendUri); }
};

}  // namespace qn

#endif  // QN_WORKER_SYNC_WORKER_H_
