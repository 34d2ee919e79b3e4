/*
 * Runs both bootstrap paths on the loop's thread. ResolveNext walks urls_ with index_, one
 * DnsEvent at a time, and OnDnsResolved pings the IPv4 results and resumes the walk. starting_ and
 * resolved_at_once_ turn a lookup that answers inside Start into another turn of ResolveNext's
 * loop rather than recursion. ReadNodeList owns one bufferevent feeding a NodeListReader, and
 * CloseNodeList is the single teardown for both.
 */
#include "kernel/libevent/SuperNode.h"

#include <event2/buffer.h>
#include <event2/bufferevent.h>
#include <event2/event.h>
#include <event2/util.h>
#include <netdb.h>
#include <netinet/in.h>
#include <string.h>
#include <sys/time.h>

#include "kernel/libevent/DhtNode.h"
#include "kernel/libevent/LibEventBase.h"
#include "kernel/libevent/ReportDataServer.h"
#include "kernel/libevent/UrlParser.h"
#include "kernel/utils/Log.h"

namespace qn {

SuperNode::SuperNode(const std::vector<std::string>& urls, ILibEventBase* loop, PingFunction ping)
    : urls_(urls), loop_(loop), ping_(std::move(ping)) {
  // A null PingFunction falls back to DhtPingNode, so ping_ is always callable.
  if (!ping_) ping_ = DhtPingNode;
}

SuperNode::~SuperNode() { CloseNodeList(); }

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
    // The old lookup is destroyed first, so two DnsEvents never exist at once.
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
    // When the answer came inside Start, OnDnsResolved only set the flag, so this loop moves on
    // itself; three URLs all answered at once take three passes here with no recursion.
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
      // Only AF_INET entries reach this call, hence the sockaddr_in length.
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

namespace qn {

err_t SuperNode::ReadNodeList(const sockaddr* address, int length, const std::string& request) {
  CloseNodeList();
  ILibEventBase* loop = loop_ != nullptr ? loop_ : GetEventBase();
  event_base* base = loop != nullptr ? loop->GetBase() : nullptr;
  if (base == nullptr) return ERR_LIBEVENT;
  bev_ = bufferevent_socket_new(base, -1, BEV_OPT_CLOSE_ON_FREE);
  if (bev_ == nullptr) {
    QN_LOG_ERROR("bufferevent_socket_new fail");
    return ERR_LIBEVENT;
  }
  reader_.reset(new NodeListReader(ping_));
  SetBufferEventDelegate(bev_, this);
  timeval idle;
  // Milliseconds split into a timeval: 30000 gives 30 s and 0 µs, 1500 gives 1 s and 500000 µs.
  idle.tv_sec = idle_timeout_ms_ / 1000;
  idle.tv_usec = (idle_timeout_ms_ % 1000) * 1000;
  bufferevent_set_timeouts(bev_, &idle, &idle);
  // The request waits in the output buffer before the connect; libevent sends it once the
  // connection is made.
  if (!request.empty() && bufferevent_write(bev_, request.data(), request.size()) != 0) {
    QN_LOG_ERROR("bufferevent_write fail");
    CloseNodeList();
    return ERR_LIBEVENT;
  }
  bufferevent_enable(bev_, EV_READ | EV_WRITE);
  // A connection refused later is reported through OnEvent.
  if (bufferevent_socket_connect(bev_, address, length) != 0) {
    QN_LOG_ERROR("Connect to the bootstrap service fail");
    CloseNodeList();
    return ERR_LIBEVENT;
  }
  return ERR_SUCCESS;
}

void SuperNode::OnRead(bufferevent* bev) {
  if (bev != bev_ || !reader_) return;
  if (reader_->Read(bufferevent_get_input(bev)) == NodeListReader::kRefused) CloseNodeList();
}

void SuperNode::OnWrite(bufferevent* bev) {
  // Once the output drains, writing is disabled so no further write callbacks fire.
  if (evbuffer_get_length(bufferevent_get_output(bev)) == 0) bufferevent_disable(bev, EV_WRITE);
}

void SuperNode::OnEvent(bufferevent* bev, short events) {
  // A completed connect is the only event that keeps the connection open.
  if (events & BEV_EVENT_CONNECTED) return;
  if (events & BEV_EVENT_EOF) {
    QN_LOG_INFO("Connection closed.\n");
  } else if (events & BEV_EVENT_ERROR) {
    int error = EVUTIL_SOCKET_ERROR();
    QN_LOG_ERROR("Got an error on the connection: %s\n", strerror(error));
  } else if (events & BEV_EVENT_TIMEOUT) {
    QN_LOG_WARN("Bootstrap service silent for %d ms, connection closed.", idle_timeout_ms_);
  }
  // Events from a bufferevent other than the current one are only logged.
  if (bev == bev_) CloseNodeList();
}

void SuperNode::CloseNodeList() {
  // Leaves bev_ null and reader_ empty, so repeated calls do nothing.
  if (bev_ != nullptr) bufferevent_free(bev_);
  bev_ = nullptr;
  reader_.reset();
}

}  // namespace qn
