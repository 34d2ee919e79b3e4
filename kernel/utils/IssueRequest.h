// One request to one address of one peer device, on a REQ socket of its own,
// and the abort tests that a set of such requests polls.
#ifndef QN_UTILS_ISSUE_REQUEST_H_
#define QN_UTILS_ISSUE_REQUEST_H_

#include <memory>
#include <string>

#include "kernel/utils/ErrorCode.h"
#include "kernel/utils/Message.h"
#include "kernel/utils/ZmqContext.h"
#include "kernel/utils/ZmqSocket.h"

namespace qn {

// Concrete requests hold their request and response messages as members,
// and set expected_uuid when they know which device they address.
class IssueRequest {
 public:
  // |device_id|: the Device row of the addressed device (-1 when the request
  // is tied to none). No socket yet, error ERR_SUCCESS, empty uuids.
  IssueRequest(int device_id, const char* host, int route_port, bool encrypt_with_account);
  // Closes the socket (linger 0: anything unsent is dropped).
  virtual ~IssueRequest();

  // The message sent, and the message the answer is parsed into.
  virtual Request* request() = 0;
  virtual Response* response() = 0;
  // Sends request() on the socket, encrypted with the account key when
  // encrypt_with_account is set. ERR_SUCCESS or the framing's error.
  virtual err_t Send();
  // Receives the answer that is waiting on the socket into response(), keeps
  // the head's uuid as responder_uuid and stores the result in error (logged
  // when not ERR_SUCCESS), then runs UpdateDeviceIP. An answer under the
  // account key from the expected device binds the address to it. Returns
  // error.
  virtual err_t RecvResponse();

  // A new REQ socket with linger 0 on |context| (replacing any earlier one).
  void InitSocket(const ZmqContext& context);
  // The address bookkeeping after an answer:
  // - an answer from the expected device (or where either uuid is unknown)
  //   clears the address's no-response mark; when it is the expected device
  //   refusing an account-encrypted request (ERR_PERMISSION_DENY), the device
  //   is treated as having left the account;
  // - an answer from another device deletes this address from the device
  //   and sets error to ERR_GENERAL.
  void UpdateDeviceIP();

  ZmqSocket* socket() const { return socket_.get(); }
  err_t error() const { return error_; }
  int device_id() const { return device_id_; }
  const std::string& host() const { return host_; }
  const std::string& expected_uuid() const { return expected_uuid_; }
  void set_expected_uuid(const std::string& uuid) { expected_uuid_ = uuid; }
  const std::string& responder_uuid() const { return responder_uuid_; }
  int route_port() const { return route_port_; }
  bool encrypt_with_account() const { return encrypt_with_account_; }

 protected:
  std::unique_ptr<ZmqSocket> socket_;
  err_t error_;
  int device_id_;
  std::string host_;
  std::string expected_uuid_;
  std::string responder_uuid_;
  int route_port_;
  bool encrypt_with_account_;

 private:
  IssueRequest(const IssueRequest&) = delete;
  IssueRequest& operator=(const IssueRequest&) = delete;
};

// The abort test that a set of requests consults before every poll slice.
class IssueRequestsAbort {
 public:
  virtual ~IssueRequestsAbort() = default;
  virtual bool IsAborted() = 0;
};

// The kernel-wide abort flag as an abort test.
class IssueRequestsKernelAbort : public IssueRequestsAbort {
 public:
  bool IsAborted() override;
};

// The process-wide kernel abort test; never null.
IssueRequestsAbort* GetIssueRequestsKernelAbort();

}  // namespace qn

#endif  // QN_UTILS_ISSUE_REQUEST_H_
