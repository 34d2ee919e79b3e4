// Works out SHA-1 digests on threads of their own while their caller goes on
// writing the same data, so that hashing and file writes overlap. Several
// digests may be open at once; each is worked out by one thread at a time
// over its own bytes in the order they were added, and different digests
// are hashed side by side. The oldest digest with data is served first.
#ifndef QN_LIBEVENT_SHA1_PIPELINE_H_
#define QN_LIBEVENT_SHA1_PIPELINE_H_

#include <stddef.h>
#include <stdint.h>

#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

struct evbuffer;

namespace qn {

class Sha1Pipeline {
 public:
  // Most bytes waiting to be hashed over all open digests; Add waits for
  // the hashing threads beyond.
  static constexpr size_t kMaxQueuedBytes = size_t{32} << 20;
  // Most hashing threads of one pipeline.
  static constexpr int kMaxThreads = 4;

  // One thread fewer than the machine's processors, at least one and at
  // most kMaxThreads.
  static int DefaultThreadCount();

  explicit Sha1Pipeline(int max_threads = DefaultThreadCount());
  // Stops the hashing threads and drops what they have not hashed.
  ~Sha1Pipeline();

  Sha1Pipeline(const Sha1Pipeline&) = delete;
  Sha1Pipeline& operator=(const Sha1Pipeline&) = delete;

  // Starts the first hashing thread; false when it cannot be started.
  // Further threads start as more digests are open at once.
  bool Start();
  // Opens a new digest; its number, or 0 when it cannot be made.
  uint64_t Begin();
  // Moves the first |length| bytes of |input| (no copy of whole chains) to
  // the digest |id|; waits while kMaxQueuedBytes are queued.
  void Add(uint64_t id, evbuffer* input, size_t length);
  // No more bytes come for |id|.
  void End(uint64_t id);
  // Whether |id| is ended and every byte of it is hashed.
  bool IsDone(uint64_t id);
  // Ends |id| when it is not yet, waits until it is hashed and closes it;
  // the digest as 40 lowercase hexadecimal digits.
  std::string Finish(uint64_t id);
  // Closes |id| without its digest; bytes of it not yet hashed are dropped.
  void Drop(uint64_t id);

  // Hashing threads started so far.
  int threads() const;

 private:
  struct Digest;
  class Worker;

  // The oldest digest that a thread may work on now, or null. Under |mutex_|.
  Digest* FindWork();
  // The body of every hashing thread.
  void Work();
  // Starts one more thread when more digests have work than threads run.
  // Under |mutex_|.
  void GrowLocked();
  void FreeDigest(Digest* digest);

  const int max_threads_;
  mutable std::mutex mutex_;
  std::condition_variable work_;      // a digest got bytes or was ended
  std::condition_variable progress_;  // bytes were hashed or a digest is done
  std::map<uint64_t, std::unique_ptr<Digest>> digests_;
  std::vector<std::unique_ptr<Worker>> workers_;
  uint64_t next_id_ = 1;
  size_t queued_bytes_ = 0;
  int idle_ = 0;
  bool stop_ = false;
};

}  // namespace qn

#endif  // QN_LIBEVENT_SHA1_PIPELINE_H_
