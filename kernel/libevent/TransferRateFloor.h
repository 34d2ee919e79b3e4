// The least traffic a transfer socket must carry: bytes read and written are
// counted, and when a whole window has moved fewer than a floor of bytes the
// owner is told, once. Unlike the idle time-outs, a peer cannot stretch this
// by trickling a byte now and then. Lives on the loop of its socket.
#ifndef QN_LIBEVENT_TRANSFER_RATE_FLOOR_H_
#define QN_LIBEVENT_TRANSFER_RATE_FLOOR_H_

#include <stddef.h>
#include <stdint.h>

#include <functional>
#include <memory>

#include "kernel/libevent/LibEventDelegates.h"
#include "kernel/libevent/TimerEvent.h"
#include "kernel/utils/ErrorCode.h"

struct bufferevent;
struct evbuffer;
struct evbuffer_cb_entry;
struct evbuffer_cb_info;

namespace qn {

class ILibEventBase;

// The default floor: 64 KiB in every minute (about 1 KiB/s).
constexpr int kTransferRateWindowMs = 60000;
constexpr int64_t kTransferRateMinBytes = int64_t{64} << 10;

class TransferRateFloor : public ITimerEventDelegate {
 public:
  // |on_stall| runs on the loop thread; it may destroy this object.
  explicit TransferRateFloor(std::function<void()> on_stall);
  ~TransferRateFloor() override;

  TransferRateFloor(const TransferRateFloor&) = delete;
  TransferRateFloor& operator=(const TransferRateFloor&) = delete;

  // Counts what |bev| reads and writes from now on and checks it every
  // |window_ms|. A window of 0 or less, or a floor of 0, checks nothing.
  // ERR_SUCCESS, or ERR_LIBEVENT when the timer cannot be started.
  err_t Start(ILibEventBase* loop, bufferevent* bev, int window_ms, int64_t min_bytes);
  // Stops counting and checking; call it before |bev| is freed.
  void Stop();

  void OnTimer(TimerEvent* timer) override;

  int64_t moved() const { return moved_; }

 private:
  static void OnBufferChanged(evbuffer* buffer, const evbuffer_cb_info* info, void* self);

  std::function<void()> on_stall_;
  std::unique_ptr<TimerEvent> timer_;
  evbuffer* input_ = nullptr;
  evbuffer* output_ = nullptr;
  evbuffer_cb_entry* input_entry_ = nullptr;
  evbuffer_cb_entry* output_entry_ = nullptr;
  int window_ms_ = 0;
  int64_t min_bytes_ = 0;
  int64_t moved_ = 0;  // bytes read and written since Start
  int64_t window_start_ms_ = 0;
  int64_t moved_at_window_start_ = 0;
};

}  // namespace qn

#endif  // QN_LIBEVENT_TRANSFER_RATE_FLOOR_H_
