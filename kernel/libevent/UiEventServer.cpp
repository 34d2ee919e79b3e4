/*
 * Runs a repeating timer on the loop. Each tick makes an unconnected bufferevent, moves the cached
 * events into sending_ under the mutex, and then drops both the batch and the bufferevent.
 */
#include "kernel/libevent/UiEventServer.h"

#include <event2/buffer.h>
#include <event2/bufferevent.h>
#include <event2/event.h>

#include "kernel/libevent/TimerEvent.h"
#include "kernel/utils/Log.h"

namespace qn {

UiEventServer::UiEventServer(int period_ms) : period_ms_(period_ms) {}

UiEventServer::~UiEventServer() = default;

err_t UiEventServer::Startup(ILibEventBase* loop) {
  loop_ = loop;
  timer_.reset(new TimerEvent(this, true));
  // A timer that fails to start is only logged, and Startup still reports success.
  if (timer_->Start(loop, period_ms_) != ERR_SUCCESS) QN_LOG_ERROR("Start report timer fail.");
  return ERR_SUCCESS;
}

err_t UiEventServer::Shutdown(ILibEventBase*) {
  timer_.reset();
  return ERR_SUCCESS;
}

void UiEventServer::OnTimer(TimerEvent*) {
  // Without a loop from Startup, or without a base, the tick does nothing.
  event_base* base = loop_ != nullptr ? loop_->GetBase() : nullptr;
  if (base == nullptr) return;
  bufferevent* bev = bufferevent_socket_new(base, -1, BEV_OPT_CLOSE_ON_FREE);
  if (bev == nullptr) {
    QN_LOG_ERROR("bufferevent_socket_new error");
    return;
  }
  SetBufferEventDelegate(bev, this);
  if (bufferevent_enable(bev, EV_READ | EV_WRITE) != 0) QN_LOG_ERROR("bufferevent_enable error");

  {
    MutexAuto lock(&mutex_);
    // The swap empties the cache under the lock, so the batch is handled outside it.
    sending_.swap(cache_);
    cache_.clear();
    if (sending_.empty()) QN_LOG_INFO("report_cache_ empty");
  }
  // Events would be written to the output here; with none taken there is
  // nothing to send, and no connection is made.
  if (evbuffer_get_length(bufferevent_get_output(bev)) == 0) {
    QN_LOG_ERROR("write data into output bufer error");
  }
  sending_.clear();
  bufferevent_free(bev);
}

UiEventServer* GetUiEventServer() {
  static UiEventServer* server = new UiEventServer();
  return server;
}

}  // namespace qn
