#include "kernel/libevent/DnsEvent.h"

#include <event2/dns.h>
#include <string.h>

#include "kernel/libevent/ILibEventBase.h"
#include "kernel/utils/Log.h"

namespace qn {

// What a libevent callback points at: it outlives a cancelled DnsEvent, so a
// late callback finds no owner instead of a deleted object.
struct DnsEvent::Lookup {
  DnsEvent* owner;
};

DnsEvent::DnsEvent(IDnsEventDelegate* delegate, const char* host, const char* service,
                   const evutil_addrinfo* hints)
    : delegate_(delegate),
      host_(host != nullptr ? host : ""),
      service_(service != nullptr ? service : ""),
      has_hints_(hints != nullptr) {
  memset(&hints_, 0, sizeof(hints_));
  if (hints != nullptr) {
    hints_.ai_flags = hints->ai_flags;
    hints_.ai_family = hints->ai_family;
    hints_.ai_socktype = hints->ai_socktype;
    hints_.ai_protocol = hints->ai_protocol;
  }
}

DnsEvent::~DnsEvent() { Cancel(); }

void DnsEvent::Cancel() {
  if (pending_ == nullptr) return;
  lookup_->owner = nullptr;
  // The request lives only as long as the DNS base it was made on.
  if (loop_ != nullptr && loop_->GetDnsBase() == dns_base_) evdns_getaddrinfo_cancel(pending_);
  pending_ = nullptr;
  lookup_ = nullptr;
}

err_t DnsEvent::Start(ILibEventBase* loop) {
  Cancel();
  evdns_base* dns = loop != nullptr ? loop->GetDnsBase() : nullptr;
  if (dns == nullptr) {
    QN_LOG_ERROR("No DNS base to look up %s on.", host_.c_str());
    return ERR_LIBEVENT;
  }
  Lookup* lookup = new Lookup{this};
  evdns_getaddrinfo_request* request =
      evdns_getaddrinfo(dns, host_.empty() ? nullptr : host_.c_str(),
                        service_.empty() ? nullptr : service_.c_str(),
                        has_hints_ ? &hints_ : nullptr, Callback, lookup);
  if (request == nullptr) {
    // The callback has run already (and may have deleted this object).
    QN_LOG_INFO("evdns_getaddrinfo returned immediately");
    return ERR_SUCCESS;
  }
  pending_ = request;
  lookup_ = lookup;
  dns_base_ = dns;
  loop_ = loop;
  return ERR_SUCCESS;
}

void DnsEvent::Callback(int result, evutil_addrinfo* addresses, void* arg) {
  Lookup* lookup = static_cast<Lookup*>(arg);
  DnsEvent* owner = lookup->owner;
  delete lookup;
  if (owner == nullptr) {
    if (addresses != nullptr) evutil_freeaddrinfo(addresses);
    return;
  }
  owner->pending_ = nullptr;
  owner->lookup_ = nullptr;
  owner->delegate_->OnDnsResolved(result, addresses);
}

}  // namespace qn
