// The inner workers' jobs that push this device's record to the online
// devices (all of them, or the one a request names): the full record with
// syncs, backups and shares (MC_ISSUE_PUSH_DEVICE_INFO_REQUEST), or the
// device alone (MC_ISSUE_PUSH_DEVICE_META_REQUEST). Every address of a
// device gets one push; the job answers once every push was answered or
// 5000 ms have passed, and records the addresses that stayed silent.
#ifndef QN_WORKER_ISSUE_PUSH_DEVICE_INFO_HANDLER_H_
#define QN_WORKER_ISSUE_PUSH_DEVICE_INFO_HANDLER_H_

#include <string>
#include <vector>

#include "kernel.pb.h"
#include "kernel/utils/IssueRequests.h"
#include "kernel/utils/MessageHandler.h"

namespace qn {

// A device a push goes to.
struct PushTarget {
  int id;
  int route_port;
  bool is_mine;
  std::string uuid;
};

// The online devices other than this one, or only |device_id| (>= 0) when
// it is online.
std::vector<PushTarget> QueryPushTargets(int device_id);
// Every device known here but this one, online or not.
std::vector<PushTarget> QueryKnownDevices();

// Takes the answers until none is left (all in, time limit, or abort), then
// records the silent addresses. The answers' contents do not matter here.
template <typename T>
void WaitForPushes(IssueRequests<T>* issuer) {
  while (issuer->RecvNextResponse() != nullptr) {
  }
  (void)issuer->MarkNoResponse();  // the count is only for the log of the set
}

class IssuePushDeviceInfoHandler : public MessageHandler {
 public:
  google::protobuf::Message* mutable_msg() override { return &request_; }
  err_t HandleMessage(const ZmqSocket& socket, const MsgHead& head, void* context) override;

 private:
  MsgIssuePushDeviceInfoRequest request_;
};

class IssuePushDeviceMetaHandler : public MessageHandler {
 public:
  google::protobuf::Message* mutable_msg() override { return &request_; }
  err_t HandleMessage(const ZmqSocket& socket, const MsgHead& head, void* context) override;

 private:
  MsgIssuePushDeviceMetaRequest request_;
};

}  // namespace qn

#endif  // QN_WORKER_ISSUE_PUSH_DEVICE_INFO_HANDLER_H_
