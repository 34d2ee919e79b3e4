#include "kernel/libevent/TransferRateFloor.h"

#include <event2/buffer.h>
#include <event2/bufferevent.h>

#include "kernel/platform/OsPlatform.h"

namespace qn {

TransferRateFloor::TransferRateFloor(std::function<void()> on_stall)
    : on_stall_(std::move(on_stall)) {}

TransferRateFloor::~TransferRateFloor() { Stop(); }

err_t TransferRateFloor::Start(ILibEventBase* loop, bufferevent* bev, int window_ms,
                               int64_t min_bytes) {
  Stop();
  if (window_ms <= 0 || min_bytes <= 0 || bev == nullptr) return ERR_SUCCESS;
  window_ms_ = window_ms;
  min_bytes_ = min_bytes;
  input_ = bufferevent_get_input(bev);
  output_ = bufferevent_get_output(bev);
  input_entry_ = evbuffer_add_cb(input_, OnBufferChanged, this);
  output_entry_ = evbuffer_add_cb(output_, OnBufferChanged, this);
  window_start_ms_ = OsMonotonicMs();
  moved_at_window_start_ = moved_;
  timer_.reset(new TimerEvent(this, true));
  err_t error = timer_->Start(loop, window_ms);
  if (error != ERR_SUCCESS) Stop();
  return error;
}

void TransferRateFloor::Stop() {
  timer_.reset();
  if (input_entry_ != nullptr) evbuffer_remove_cb_entry(input_, input_entry_);
  if (output_entry_ != nullptr) evbuffer_remove_cb_entry(output_, output_entry_);
  input_entry_ = nullptr;
  output_entry_ = nullptr;
  input_ = nullptr;
  output_ = nullptr;
}

void TransferRateFloor::OnBufferChanged(evbuffer* buffer, const evbuffer_cb_info* info,
                                        void* self) {
  TransferRateFloor* floor = static_cast<TransferRateFloor*>(self);
  // What arrives in the input came from the peer; what leaves the output
  // went to it.
  if (buffer == floor->input_) {
    floor->moved_ += static_cast<int64_t>(info->n_added);
  } else {
    floor->moved_ += static_cast<int64_t>(info->n_deleted);
  }
}

void TransferRateFloor::OnTimer(TimerEvent* /*timer*/) {
  int64_t now = OsMonotonicMs();
  int64_t elapsed = now - window_start_ms_;
  int64_t moved = moved_ - moved_at_window_start_;
  window_start_ms_ = now;
  moved_at_window_start_ = moved_;
  // A tick that comes late means that this loop was busy, not that the
  // peer was slow: that window does not count.
  if (moved >= min_bytes_ || elapsed > window_ms_ + window_ms_ / 2) return;
  Stop();
  // May destroy this object: nothing of it is touched afterwards.
  on_stall_();
}

}  // namespace qn
