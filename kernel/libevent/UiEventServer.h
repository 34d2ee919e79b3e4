// The usage-event reporter: once an hour it takes the cached usage events of
// the user interface for sending. Nothing fills the cache, so every run ends
// without a connection.
#ifndef QN_LIBEVENT_UI_EVENT_SERVER_H_
#define QN_LIBEVENT_UI_EVENT_SERVER_H_

#include <memory>
#include <string>
#include <vector>

#include "kernel/libevent/ILibEventBase.h"
#include "kernel/libevent/LibEventDelegates.h"
#include "kernel/platform/OsMutex.h"

namespace qn {

class UiEventServer : public ILibEventVirtualServer,
                      public ITimerEventDelegate,
                      public IBufferEventDelegate {
 public:
  static constexpr int kPeriodMs = 3600000;

  explicit UiEventServer(int period_ms = kPeriodMs);
  ~UiEventServer() override;

  UiEventServer(const UiEventServer&) = delete;
  UiEventServer& operator=(const UiEventServer&) = delete;

  // Loop thread: starts the repeating timer. ERR_SUCCESS.
  err_t Startup(ILibEventBase* loop) override;
  // Loop thread: stops and frees the timer. ERR_SUCCESS.
  err_t Shutdown(ILibEventBase* loop) override;

  // The periodic run.
  void OnTimer(TimerEvent* timer) override;

  void OnRead(bufferevent*) override {}
  void OnWrite(bufferevent*) override {}
  void OnEvent(bufferevent*, short) override {}

 private:
  ILibEventBase* loop_ = nullptr;
  int period_ms_;
  std::unique_ptr<TimerEvent> timer_;
  OsMutex mutex_;
  std::vector<std::string> cache_;
  std::vector<std::string> sending_;
};

UiEventServer* GetUiEventServer();

}  // namespace qn

#endif  // QN_LIBEVENT_UI_EVENT_SERVER_H_
