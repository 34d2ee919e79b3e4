// Works out a SHA-1 on a thread of its own while its caller goes on writing
// the same data, so that hashing and file writes overlap.
#ifndef QN_LIBEVENT_SHA1_PIPELINE_H_
#define QN_LIBEVENT_SHA1_PIPELINE_H_

#include <stddef.h>

#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>

#include "kernel/platform/OsThread.h"

struct evbuffer;
struct evp_md_ctx_st;

namespace qn {

class Sha1Pipeline : public OsThread {
 public:
  // Most bytes waiting to be hashed; Add waits for the hashing thread beyond.
  static constexpr size_t kMaxQueuedBytes = size_t{8} << 20;

  Sha1Pipeline();
  // Stops the hashing thread and drops what it has not hashed.
  ~Sha1Pipeline() override;

  // Starts the hashing thread; false when it cannot be started.
  bool Start();
  // Begins a new digest. Only while nothing is queued (after Finish).
  void Begin();
  // Moves the first |length| bytes of |input| (no copy of whole chains) to
  // the hashing thread.
  void Add(evbuffer* input, size_t length);
  // Waits until every byte added is hashed; the digest as 40 lowercase
  // hexadecimal digits.
  std::string Finish();

 private:
  int Run() override;

  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<evbuffer*> queue_;
  size_t queued_bytes_ = 0;
  bool hashing_ = false;
  bool stop_ = false;
  evp_md_ctx_st* context_;
};

}  // namespace qn

#endif  // QN_LIBEVENT_SHA1_PIPELINE_H_
