#include "kernel/libevent/SuperNode.h"

#include <event2/util.h>
#include <netdb.h>
#include <netinet/in.h>
#include <string.h>

#include "kernel/libevent/DhtNode.h"
#include "kernel/libevent/LibEventBase.h"
#include "kernel/libevent/ReportDataServer.h"
#include "kernel/libevent/UrlParser.h"
#include "kernel/utils/Log.h"

namespace qn {

SuperNode::SuperNode(const std::vector<std::string>& urls, ILibEventBase* loop, PingFunction ping)
    : urls_(urls), loop_(loop), ping_(std::move(ping)) {
  if (!ping_) ping_ = DhtPingNode;
}

SuperNode::~SuperNode() = default;

void SuperNode::ResolveNext() {
  while (index_ < urls_.size()) {
    // The index moves on before the lookup starts: a lookup that ends inside
    // its own start must not find the same URL again.
    UrlParser url(urls_[index_++]);
    if (url.host().empty() || IsReservedInvalidHost(url.host())) {
      QN_LOG_INFO("Bootstrap host (%s) is not looked up", url.host().c_str());
      continue;
    }
    evutil_addrinfo hints;
    memset(&hints, 0, sizeof(hints));
    hints.ai_flags = EVUTIL_AI_CANONNAME;
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_protocol = IPPROTO_TCP;
    lookup_.reset();
    lookup_.reset(new DnsEvent(this, url.host().c_str(), url.port_string().c_str(), &hints));
    starting_ = true;
    resolved_at_once_ = false;
    err_t err = lookup_->Start(loop_ != nullptr ? loop_ : GetEventBase());
    starting_ = false;
    if (err != ERR_SUCCESS) {
      QN_LOG_ERROR("evdns_getaddrinfo error : %s", ErrorText(err));
      finished_ = true;
      return;
    }
    if (!resolved_at_once_) return;  // OnDnsResolved goes on
  }
  finished_ = true;
}

void SuperNode::OnDnsResolved(int result, evutil_addrinfo* addresses) {
  if (result != 0) {
    QN_LOG_ERROR("evdns_getaddrinfo error : %s", evutil_gai_strerror(result));
    if (addresses != nullptr) evutil_freeaddrinfo(addresses);
    finished_ = true;
    return;
  }
  for (evutil_addrinfo* a = addresses; a != nullptr; a = a->ai_next) {
    if (a->ai_family == AF_INET && a->ai_addr != nullptr) {
      ping_(a->ai_addr, static_cast<int>(sizeof(sockaddr_in)));
    }
  }
  if (addresses != nullptr) evutil_freeaddrinfo(addresses);
  if (starting_) {
    resolved_at_once_ = true;
    return;
  }
  ResolveNext();
}

}  // namespace qn
