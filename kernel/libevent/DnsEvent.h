// One asynchronous name lookup on an event loop's DNS base.
#ifndef QN_LIBEVENT_DNS_EVENT_H_
#define QN_LIBEVENT_DNS_EVENT_H_

#include <event2/util.h>

#include <string>

#include "kernel/libevent/LibEventDelegates.h"
#include "kernel/utils/ErrorCode.h"

struct evdns_base;
struct evdns_getaddrinfo_request;

namespace qn {

class ILibEventBase;

class DnsEvent {
 public:
  // Copies all four; |hints| may be null (no hints).
  DnsEvent(IDnsEventDelegate* delegate, const char* host, const char* service,
           const evutil_addrinfo* hints);
  // Cancels a pending lookup; its delegate is not called any more.
  virtual ~DnsEvent();

  DnsEvent(const DnsEvent&) = delete;
  DnsEvent& operator=(const DnsEvent&) = delete;

  // Drops the pending lookup, if any; the delegate is not called for it.
  // On the loop thread.
  virtual void Cancel();
  // Starts the lookup on the loop's DNS base; the delegate's OnDnsResolved
  // follows on the loop thread, or has already run when the answer was known
  // at once. ERR_SUCCESS, or ERR_LIBEVENT when the loop is not running. On the
  // loop thread.
  virtual err_t Start(ILibEventBase* loop);

  bool IsPending() const { return pending_ != nullptr; }

 private:
  struct Lookup;
  static void Callback(int result, evutil_addrinfo* addresses, void* lookup);

  IDnsEventDelegate* delegate_;
  std::string host_;
  std::string service_;
  evutil_addrinfo hints_;
  bool has_hints_;
  evdns_getaddrinfo_request* pending_ = nullptr;
  Lookup* lookup_ = nullptr;
  evdns_base* dns_base_ = nullptr;
  ILibEventBase* loop_ = nullptr;
};

}  // namespace qn

#endif  // QN_LIBEVENT_DNS_EVENT_H_
