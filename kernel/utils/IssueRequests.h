// A set of requests sent at once to every address of one or more devices,
// whose answers are taken as they arrive within one overall time limit.
//
//   IssueRequests<FindIssue> set(5000, GetIssueRequestsKernelAbort());
//   for (...) set.IssueRequest(std::make_unique<FindIssue>(...));
//   while (FindIssue* answered = set.RecvNextResponse()) { ... }
//   set.MarkNoResponse();
#ifndef QN_UTILS_ISSUE_REQUESTS_H_
#define QN_UTILS_ISSUE_REQUESTS_H_

#include <stdint.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <zmq.h>

#include "kernel/utils/IssueRequest.h"

namespace qn {

// The untyped part of IssueRequests.
class IssueRequestSet {
 public:
  // |abort| is not owned and must outlive the set; null never aborts.
  IssueRequestSet(int timeout_ms, IssueRequestsAbort* abort);
  // Deletes every request (closing its socket).
  ~IssueRequestSet();

  // Opens the request's socket on the process-wide context, connects it to
  // "tcp://host:route_port" and sends. A request that fails to connect or
  // send is kept and simply never answers.
  void Add(std::unique_ptr<IssueRequest> request);
  // The next answered request (after its RecvResponse), or null when every
  // request was handed back, the deadline passed or the abort test fired.
  // The deadline is set at the first call to now + timeout_ms.
  IssueRequest* RecvNext();
  // Gives every address that never answered a no-response time (now, in
  // seconds) unless it has one already; the number of requests.
  int MarkNoResponse();
  // Appends "[host:port, host:port]" to |out| and returns its text.
  const char* ToString(std::string* out) const;

  int size() const { return static_cast<int>(requests_.size()); }
  IssueRequest* at(int index) const { return requests_[index].get(); }
  bool answered(int index) const { return answered_flags_[index]; }

 private:
  IssueRequestSet(const IssueRequestSet&) = delete;
  IssueRequestSet& operator=(const IssueRequestSet&) = delete;

  std::vector<std::unique_ptr<IssueRequest>> requests_;
  std::vector<bool> answered_flags_;
  std::vector<zmq_pollitem_t> poll_items_;  // built at the first RecvNext
  int answered_;
  int timeout_ms_;
  int64_t deadline_;
  bool started_;
  IssueRequestsAbort* abort_;
};

template <typename T>
class IssueRequests {
 public:
  IssueRequests(int timeout_ms, IssueRequestsAbort* abort) : set_(timeout_ms, abort) {}

  // Opens, connects and sends.
  void IssueRequest(std::unique_ptr<T> request) { set_.Add(std::move(request)); }
  T* RecvNextResponse() { return static_cast<T*>(set_.RecvNext()); }
  int MarkNoResponse() { return set_.MarkNoResponse(); }
  const char* ToString(std::string* out) const { return set_.ToString(out); }

  int size() const { return set_.size(); }
  T* at(int index) const { return static_cast<T*>(set_.at(index)); }
  bool answered(int index) const { return set_.answered(index); }

 private:
  IssueRequestSet set_;
};

}  // namespace qn

#endif  // QN_UTILS_ISSUE_REQUESTS_H_
