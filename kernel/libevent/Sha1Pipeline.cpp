#include "kernel/libevent/Sha1Pipeline.h"

#include <event2/buffer.h>
#include <openssl/evp.h>

#include <vector>

#include "kernel/utils/StringUtils.h"

namespace qn {

Sha1Pipeline::Sha1Pipeline() : OsThread("sha1"), context_(EVP_MD_CTX_new()) {}

Sha1Pipeline::~Sha1Pipeline() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stop_ = true;
  }
  changed_.notify_all();
  Join();
  for (evbuffer* chunk : queue_) evbuffer_free(chunk);
  EVP_MD_CTX_free(context_);
}

bool Sha1Pipeline::Start() { return context_ != nullptr && Startup() == 0; }

void Sha1Pipeline::Begin() { EVP_DigestInit_ex(context_, EVP_sha1(), nullptr); }

void Sha1Pipeline::Add(evbuffer* input, size_t length) {
  evbuffer* chunk = evbuffer_new();
  evbuffer_remove_buffer(input, chunk, length);
  std::unique_lock<std::mutex> lock(mutex_);
  changed_.wait(lock, [this] { return queued_bytes_ < kMaxQueuedBytes; });
  queue_.push_back(chunk);
  queued_bytes_ += length;
  changed_.notify_all();
}

std::string Sha1Pipeline::Finish() {
  {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [this] { return queue_.empty() && !hashing_; });
  }
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_DigestFinal_ex(context_, digest, &length);
  std::string hex;
  HexEncode('x', std::string(reinterpret_cast<char*>(digest), length), &hex);
  return hex;
}

int Sha1Pipeline::Run() {
  std::vector<evbuffer_iovec> extents;
  for (;;) {
    evbuffer* chunk = nullptr;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      changed_.wait(lock, [this] { return stop_ || !queue_.empty(); });
      if (stop_) return 0;
      chunk = queue_.front();
      queue_.pop_front();
      hashing_ = true;
    }
    size_t length = evbuffer_get_length(chunk);
    int count = evbuffer_peek(chunk, -1, nullptr, nullptr, 0);
    extents.resize(count > 0 ? static_cast<size_t>(count) : 0);
    if (count > 0) evbuffer_peek(chunk, -1, nullptr, extents.data(), count);
    for (const evbuffer_iovec& extent : extents) {
      EVP_DigestUpdate(context_, extent.iov_base, extent.iov_len);
    }
    evbuffer_free(chunk);
    {
      std::lock_guard<std::mutex> lock(mutex_);
      hashing_ = false;
      queued_bytes_ -= length;
    }
    changed_.notify_all();
  }
}

}  // namespace qn
