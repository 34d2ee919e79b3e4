/*
 * Builds the find-file request from the constructor's arguments; the data port and remote tree
 * uuid are only kept for the caller to use once an answer arrives.
 */
#include "kernel/transfer/IssueFindFileRequest.h"

#include "kernel/utils/Config.h"

namespace qn {

IssueFindFileRequest::IssueFindFileRequest(int device_id, const std::string& device_uuid,
                                           const std::string& host, int route_port, int data_port,
                                           const std::string& sync_uuid,
                                           const std::string& local_tree_uuid,
                                           const std::string& remote_tree_uuid,
                                           const std::string& path)
    : IssueRequest(device_id, host.c_str(), route_port, false),
      data_port_(data_port),
      remote_tree_uuid_(remote_tree_uuid) {
  set_expected_uuid(device_uuid);
  MsgFindFileRequest& body = request_.body;
  body.set_sync_uuid(sync_uuid);
  if (!local_tree_uuid.empty()) body.set_local_tree_uuid(local_tree_uuid);
  body.set_remote_tree_uuid(remote_tree_uuid);
  body.set_path(path);
  // The sender's own device uuid from Config, unlike |device_uuid|, which names the device
  // expected to answer.
  body.set_device_uuid(Config::device_uuid());
}

}  // namespace qn
