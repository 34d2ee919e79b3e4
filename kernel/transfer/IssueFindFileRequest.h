// One find-file request to one address of one device, asking for the row of
// a file in that device's tree of a sync; and the abort test that ties a
// source search to its thread.
#ifndef QN_TRANSFER_ISSUE_FIND_FILE_REQUEST_H_
#define QN_TRANSFER_ISSUE_FIND_FILE_REQUEST_H_

#include <string>

#include "kernel/platform/IAbortable.h"
#include "kernel/transfer/FindFileMessages.h"
#include "kernel/utils/IssueRequests.h"

namespace qn {

class IssueFindFileRequest : public IssueRequest {
 public:
  // Sent unencrypted; the answer must come from |device_uuid|. An empty
  // |local_tree_uuid| is left out of the request.
  IssueFindFileRequest(int device_id, const std::string& device_uuid, const std::string& host,
                       int route_port, int data_port, const std::string& sync_uuid,
                       const std::string& local_tree_uuid, const std::string& remote_tree_uuid,
                       const std::string& path);

  Request* request() override { return &request_; }
  Response* response() override { return &response_; }

  const MsgStat& stat() const { return response_.body.stat(); }
  bool has_stat() const { return response_.body.has_stat(); }
  int data_port() const { return data_port_; }
  const std::string& remote_tree_uuid() const { return remote_tree_uuid_; }

 private:
  FindFileRequest request_;
  FindFileResponse response_;
  int data_port_;
  std::string remote_tree_uuid_;
};

// Stops the source search when its thread is told to give up.
class IssueFindFileAbort : public IssueRequestsAbort {
 public:
  explicit IssueFindFileAbort(IAbortable* owner) : owner_(owner) {}
  bool IsAborted() override { return owner_->IsAborted(); }

 private:
  IAbortable* owner_;
};

}  // namespace qn

#endif  // QN_TRANSFER_ISSUE_FIND_FILE_REQUEST_H_
