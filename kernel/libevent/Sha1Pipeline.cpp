/*
 * Works out SHA-1 digests on worker threads. Callers Begin a digest, Add bytes moved out of an
 * evbuffer, then End and Finish it; Work threads take the oldest digest with queued chunks, hash
 * up to about kBatchBytes outside the lock, and finalize a digest once it is ended and empty. One
 * mutex guards the digests' flags, chunk queues and the shared byte count; |work_| wakes threads
 * when bytes or an end arrive, and |progress_| wakes Add waiting for room and Finish waiting for a
 * result. The busy flag keeps each digest on one thread at a time, which keeps its bytes in order.
 */
#include "kernel/libevent/Sha1Pipeline.h"

#include <event2/buffer.h>
#include <openssl/evp.h>

#include <deque>
#include <thread>

#include "kernel/platform/OsThread.h"
#include "kernel/utils/StringUtils.h"

namespace qn {

namespace {

// Most bytes a thread takes from one digest before it looks again for the
// oldest digest with work and gives the queue room back.
constexpr size_t kBatchBytes = size_t{1} << 20;
// Bytes of one digest that wake a thread; fewer wait for more or for the
// digest's end, so that a thread is not woken for every small piece.
constexpr size_t kWakeBytes = size_t{512} << 10;

void HashChunk(EVP_MD_CTX* context, evbuffer* chunk, std::vector<evbuffer_iovec>* extents) {
  // A first peek with no vectors counts the extents and the second fills them, so each chunk is
  // hashed in place without being copied into one block.
  int count = evbuffer_peek(chunk, -1, nullptr, nullptr, 0);
  if (count <= 0) return;
  extents->resize(static_cast<size_t>(count));
  evbuffer_peek(chunk, -1, nullptr, extents->data(), count);
  for (const evbuffer_iovec& extent : *extents) {
    EVP_DigestUpdate(context, extent.iov_base, extent.iov_len);
  }
}

}  // namespace

struct Sha1Pipeline::Digest {
  EVP_MD_CTX* context = nullptr;
  std::deque<evbuffer*> chunks;
  size_t queued = 0;     // bytes in |chunks|
  bool ended = false;    // no more bytes come
  bool busy = false;     // a thread is hashing bytes of it
  bool done = false;     // ended, hashed and |hex| set
  bool dropped = false;  // closed while busy; the thread frees it
  std::string hex;
};

class Sha1Pipeline::Worker : public OsThread {
 public:
  explicit Worker(Sha1Pipeline* owner) : OsThread("sha1"), owner_(owner) {}
  int Run() override {
    owner_->Work();
    return 0;
  }

 private:
  Sha1Pipeline* owner_;
};

int Sha1Pipeline::DefaultThreadCount() {
  unsigned processors = std::thread::hardware_concurrency();
  // 8 processors give 7, capped to 4; 1, or an unknown count of 0, gives 1.
  int threads = processors > 1 ? static_cast<int>(processors) - 1 : 1;
  return threads < kMaxThreads ? threads : kMaxThreads;
}

Sha1Pipeline::Sha1Pipeline(int max_threads) : max_threads_(max_threads > 0 ? max_threads : 1) {}

Sha1Pipeline::~Sha1Pipeline() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Set under the lock so that a thread between its predicate check and its wait cannot miss the
    // notify.
    stop_ = true;
  }
  work_.notify_all();
  for (auto& worker : workers_) worker->Join();
  for (auto& entry : digests_) FreeDigest(entry.second.get());
}

bool Sha1Pipeline::Start() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (workers_.empty()) {
    auto worker = std::make_unique<Worker>(this);
    if (worker->Startup() != 0) return false;
    workers_.push_back(std::move(worker));
  }
  return true;
}

int Sha1Pipeline::threads() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return static_cast<int>(workers_.size());
}

uint64_t Sha1Pipeline::Begin() {
  auto digest = std::make_unique<Digest>();
  digest->context = EVP_MD_CTX_new();
  if (digest->context == nullptr ||
      EVP_DigestInit_ex(digest->context, EVP_sha1(), nullptr) != 1) {
    EVP_MD_CTX_free(digest->context);
    return 0;
  }
  std::lock_guard<std::mutex> lock(mutex_);
  uint64_t id = next_id_++;
  digests_.emplace(id, std::move(digest));
  GrowLocked();
  return id;
}

void Sha1Pipeline::GrowLocked() {
  // No thread starts while one is idle, since that one can take the new work: with 2 busy threads,
  // none idle, and 3 open digests, a third starts.
  if (idle_ > 0 || static_cast<int>(workers_.size()) >= max_threads_) return;
  size_t open = 0;
  for (const auto& entry : digests_) {
    if (!entry.second->done && !entry.second->dropped) ++open;
  }
  if (open <= workers_.size()) return;
  auto worker = std::make_unique<Worker>(this);
  // Without it the threads already running do the work.
  if (worker->Startup() == 0) workers_.push_back(std::move(worker));
}

void Sha1Pipeline::Add(uint64_t id, evbuffer* input, size_t length) {
  // The bytes leave |input| before the lock is taken, so the caller's buffer is emptied even when
  // the digest turns out closed.
  evbuffer* chunk = evbuffer_new();
  evbuffer_remove_buffer(input, chunk, length);
  std::unique_lock<std::mutex> lock(mutex_);
  if (queued_bytes_ >= kMaxQueuedBytes) {
    work_.notify_all();  // whatever waits below kWakeBytes is hashed too
    progress_.wait(lock, [this] { return queued_bytes_ < kMaxQueuedBytes; });
  }
  auto found = digests_.find(id);
  // An unknown, ended or dropped digest takes no more bytes; the chunk is freed and the caller is
  // not told.
  if (found == digests_.end() || found->second->ended || found->second->dropped) {
    evbuffer_free(chunk);
    return;
  }
  Digest* digest = found->second.get();
  digest->chunks.push_back(chunk);
  digest->queued += length;
  queued_bytes_ += length;
  // Below kWakeBytes no thread is woken for it: with 100 KiB pieces the sixth, at 600 KiB, wakes
  // one, or End does.
  if (!digest->busy && digest->queued >= kWakeBytes) work_.notify_one();
}

void Sha1Pipeline::End(uint64_t id) {
  std::lock_guard<std::mutex> lock(mutex_);
  auto found = digests_.find(id);
  if (found == digests_.end() || found->second->ended) return;
  found->second->ended = true;
  if (!found->second->busy) work_.notify_one();
}

bool Sha1Pipeline::IsDone(uint64_t id) {
  std::lock_guard<std::mutex> lock(mutex_);
  auto found = digests_.find(id);
  return found != digests_.end() && found->second->done;
}

std::string Sha1Pipeline::Finish(uint64_t id) {
  std::unique_lock<std::mutex> lock(mutex_);
  auto found = digests_.find(id);
  if (found == digests_.end()) return std::string();
  Digest* digest = found->second.get();
  if (!digest->ended) {
    digest->ended = true;
    if (!digest->busy) work_.notify_one();
  }
  progress_.wait(lock, [digest] { return digest->done; });
  std::string hex = std::move(digest->hex);
  FreeDigest(digest);
  digests_.erase(found);
  return hex;
}

void Sha1Pipeline::Drop(uint64_t id) {
  std::lock_guard<std::mutex> lock(mutex_);
  auto found = digests_.find(id);
  if (found == digests_.end()) return;
  Digest* digest = found->second.get();
  for (evbuffer* chunk : digest->chunks) {
    // The dropped bytes come off the shared total so that Add calls waiting for room can go on;
    // the notify at the end wakes them.
    queued_bytes_ -= evbuffer_get_length(chunk);
    evbuffer_free(chunk);
  }
  digest->chunks.clear();
  digest->queued = 0;
  if (digest->busy) {
    // The busy thread uses the digest and its context outside the lock, so freeing them now would
    // take them away from under it.
    digest->dropped = true;  // its thread frees it
  } else {
    FreeDigest(digest);
    digests_.erase(found);
  }
  progress_.notify_all();
}

void Sha1Pipeline::FreeDigest(Digest* digest) {
  for (evbuffer* chunk : digest->chunks) evbuffer_free(chunk);
  digest->chunks.clear();
  EVP_MD_CTX_free(digest->context);
  digest->context = nullptr;
}

Sha1Pipeline::Digest* Sha1Pipeline::FindWork() {
  for (auto& entry : digests_) {
    Digest* digest = entry.second.get();
    if (digest->busy || digest->done || digest->dropped) continue;
    // The map orders by id and ids only grow, so the first match is the oldest digest. An ended
    // digest with no chunks is work too: its final step.
    if (!digest->chunks.empty() || digest->ended) return digest;
  }
  return nullptr;
}

void Sha1Pipeline::Work() {
  std::vector<evbuffer*> batch;
  std::vector<evbuffer_iovec> extents;
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    Digest* digest = nullptr;
    ++idle_;
    // |idle_| counts the threads inside this wait; GrowLocked and the end of a batch read it to
    // decide whether to start or wake a thread.
    work_.wait(lock, [this, &digest] { return stop_ || (digest = FindWork()) != nullptr; });
    --idle_;
    if (stop_) return;
    if (digest->chunks.empty()) {
      // Ended and every byte hashed.
      unsigned char value[EVP_MAX_MD_SIZE];
      unsigned int length = 0;
      EVP_DigestFinal_ex(digest->context, value, &length);
      HexEncode('x', std::string(reinterpret_cast<char*>(value), length), &digest->hex);
      digest->done = true;
      progress_.notify_all();
      continue;
    }
    digest->busy = true;
    size_t bytes = 0;
    // Whole chunks are taken until kBatchBytes is reached, so a batch can pass it by one chunk:
    // three 600 KiB chunks give a batch of two, 1200 KiB.
    while (!digest->chunks.empty() && bytes < kBatchBytes) {
      bytes += evbuffer_get_length(digest->chunks.front());
      batch.push_back(digest->chunks.front());
      digest->chunks.pop_front();
    }
    digest->queued -= bytes;
    // Hashing runs without the lock so that Add and other threads go on; busy keeps this digest's
    // later chunks away from other threads meanwhile.
    lock.unlock();
    for (evbuffer* chunk : batch) {
      HashChunk(digest->context, chunk, &extents);
      evbuffer_free(chunk);
    }
    batch.clear();
    lock.lock();
    queued_bytes_ -= bytes;
    digest->busy = false;
    if (digest->dropped) {
      for (auto found = digests_.begin(); found != digests_.end(); ++found) {
        if (found->second.get() != digest) continue;
        FreeDigest(digest);
        digests_.erase(found);
        break;
      }
    } else if ((digest->queued >= kWakeBytes || digest->ended) && idle_ > 0) {
      work_.notify_one();
    }
    progress_.notify_all();
  }
}

}  // namespace qn
