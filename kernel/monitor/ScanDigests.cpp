#include "kernel/monitor/ScanDigests.h"

#include <algorithm>

#include "kernel/platform/OsFileSystem.h"
#include "kernel/utils/Abort.h"
#include "kernel/utils/FileStat.h"

namespace qn {

namespace {

// Fewer files per thread than this are digested on the scan's own thread.
constexpr size_t kMinFilesPerThread = 16;
// How far the threads may run ahead of the scan.
constexpr size_t kLookahead = 4096;
// The threads waiting for room are woken once this many more were taken.
constexpr size_t kWakeStep = kLookahead / 4;

}  // namespace

ScanDigests::Result ScanDigests::Compute(const Digest& digest, const std::string& full_path) {
  Result result;
  result.err = digest(full_path, &result.sha1);
  result.found = OsStat(full_path, &result.after);
  result.after.path.clear();  // the caller knows it; held results stay small
  return result;
}

ScanDigests::ScanDigests(const std::string& root, std::vector<const FileStat*> files,
                         Digest digest, int threads)
    : root_(root == "/" ? std::string() : root),
      files_(std::move(files)),
      digest_(std::move(digest)) {
  if (threads < 1 || files_.size() < kMinFilesPerThread * 2) return;
  results_.resize(kLookahead);
  ready_index_.assign(kLookahead, 0);
  size_t count =
      std::min<size_t>(static_cast<size_t>(threads), files_.size() / kMinFilesPerThread);
  for (size_t i = 0; i < count; ++i) threads_.emplace_back(&ScanDigests::Work, this);
}

ScanDigests::~ScanDigests() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stop_ = true;
    room_.notify_all();
  }
  for (std::thread& thread : threads_) thread.join();
}

void ScanDigests::Work() {
  for (;;) {
    size_t i = next_.fetch_add(1);
    if (i >= files_.size()) return;
    bool stopping;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      room_.wait(lock, [&] { return i < taken_ + kLookahead || stop_; });
      stopping = stop_;
    }
    // After an abort the remaining files are answered at once, so that no
    // one waits for them.
    Result result;
    if (stopping || IsAborted()) {
      result.err = ERR_CANCELED;
      result.found = -1;
    } else {
      result = Compute(digest_, root_ + files_[i]->path);
    }
    std::lock_guard<std::mutex> lock(mutex_);
    if (stop_) return;
    results_[i % kLookahead] = std::move(result);
    ready_index_[i % kLookahead] = i + 1;
    ready_.notify_all();
  }
}

bool ScanDigests::Take(const FileStat* file, Result* out) {
  if (threads_.empty()) return false;
  std::unique_lock<std::mutex> lock(mutex_);
  // Taken in order: a file before this one that was not asked for is given
  // up.
  size_t i = taken_;
  while (i < files_.size() && files_[i] != file) ++i;
  if (i >= files_.size()) return false;
  if (i >= taken_ + kLookahead) {
    taken_ = i - kLookahead + 1;
    room_.notify_all();
  }
  ready_.wait(lock, [&] { return ready_index_[i % kLookahead] == i + 1; });
  *out = std::move(results_[i % kLookahead]);
  taken_ = i + 1;
  if (taken_ % kWakeStep == 0) room_.notify_all();
  return true;
}

}  // namespace qn
