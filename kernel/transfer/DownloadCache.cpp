/*
 * Tracks the files in the download cache directory as a list of path and length records, front
 * oldest, with their summed length in amount_, guarded by mutex_. Initialize fills the list from a
 * directory walk. PrepareDownload deletes records from the front until a new download fits the
 * configured volume, and RecordFile appends a finished file. Deletions go through CacheDeleteFile,
 * which refuses paths outside the cache and then removes parent directories left empty.
 */
#include "kernel/transfer/DownloadCache.h"

#include <inttypes.h>

#include "kernel/platform/OsFileSystem.h"
#include "kernel/platform/OsFsTraverser.h"
#include "kernel/platform/OsPath.h"
#include "kernel/platform/OsPlatform.h"
#include "kernel/utils/Config.h"
#include "kernel/utils/FileChange.h"
#include "kernel/utils/Log.h"
#include "kernel/utils/PeerInput.h"
#include "kernel/utils/StringUtils.h"

namespace qn {

namespace {

// True when |path| is below |dir| by whole segments, not |dir| itself.
bool IsBelow(const std::string& dir, const std::string& path) {
  // A cache directory of "/" would make every path qualify: refuse it.
  return dir != "/" && PathIsAtOrBelow(dir, path) && !PathIsAtOrBelow(path, dir);
}

}  // namespace

std::string GetDownloadCacheDir() {
  std::string dir = Config::cache_dir();
  if (dir.empty() || !NormalizePath(&dir)) return std::string();
  return dir;
}

std::string GenDownloadCachePath(const std::string& sync_uuid, const std::string& relative_path) {
  if (!IsValidUuid(sync_uuid)) {
    QN_LOG_ERROR("Invalid sync uuid for the download cache");
    return std::string();
  }
  if (!IsValidPeerPath(relative_path) || relative_path == "/") {
    QN_LOG_ERROR("Invalid relative path for the download cache: %s", relative_path.c_str());
    return std::string();
  }
  std::string dir = GetDownloadCacheDir();
  std::string path = dir + "/" + sync_uuid + relative_path;
  // The joined path is checked again, so only a path strictly below the cache directory is
  // answered; dir "/c", uuid <u> and "/a/b" give "/c/<u>/a/b".
  if (!IsBelow(dir, path)) {
    QN_LOG_ERROR("Cache path (%s) not in download cache dir(%s)", path.c_str(), dir.c_str());
    return std::string();
  }
  return path;
}

bool IsInDownloadCacheDir(const std::string& path) {
  std::string dir = GetDownloadCacheDir();
  // Position alone is not enough: the path must also pass OsIsLinkFreeBelow against the cache
  // directory.
  return IsBelow(dir, path) && OsIsLinkFreeBelow(dir, path);
}

int CacheDeleteFile(const std::string& path) {
  if (!IsInDownloadCacheDir(path)) {
    QN_LOG_ERROR("Delete file (%s) not in download cache dir(%s)", path.c_str(),
                 GetDownloadCacheDir().c_str());
    return -1;
  }
  int result = OsDeleteFile(path, false);
  if (result != 0) {
    QN_LOG_ERROR("OsDeleteFile(%s) fail : %s", path.c_str(), OsGetLastErrString());
    return result;
  }
  DeleteCacheParentDirs(OsDirName(path));
  return 0;
}

void DeleteCacheParentDirs(const std::string& start) {
  std::string dir = start;
  std::string cache_dir = GetDownloadCacheDir();
  // Climbs one level per pass and stops at the cache directory itself: from "/c/U/a" it deletes
  // "/c/U/a", then "/c/U", then stops at "/c". The first directory that cannot be deleted, or one
  // outside the cache, ends the climb.
  while (dir != cache_dir) {
    if (!IsBelow(cache_dir, dir)) {
      QN_LOG_ERROR("Delete Dir (%s) not in download cache dir(%s)", dir.c_str(),
                   cache_dir.c_str());
      return;
    }
    if (OsDeleteDirectory(dir) != 0) {
      QN_LOG_ERROR("Delete dir(%s) fail : %s", dir.c_str(), OsGetLastErrString());
      return;
    }
    dir = OsDirName(dir);
  }
}

// Records every regular file of the walk.
class DownloadCache::InitVisitor : public IFsVisitor {
 public:
  explicit InitVisitor(DownloadCache* cache) : cache_(cache) {}
  int Visit(const OsFileStat& stat) override {
    if (stat.type == kOsTypeFile) {
      cache_->records_.push_back(Record{stat.path, stat.length});
      cache_->amount_ += stat.length;
    }
    return 0;
  }
  bool IsIgnored(const std::string&) override { return false; }

 private:
  DownloadCache* cache_;
};

DownloadCache::DownloadCache() : amount_(0) {}

bool DownloadCache::Initialize() {
  MutexAuto lock(&mutex_);
  records_.clear();
  amount_ = 0;
  std::string dir = GetDownloadCacheDir();
  if (dir.empty()) {
    QN_LOG_ERROR("Traverse (%s) fail : %s", Config::cache_dir().c_str(), "no cache directory");
    return false;
  }
  InitVisitor visitor(this);
  // Records arrive in the walk's order, which becomes the eviction order.
  OsFsTraverser(dir, &visitor).Traverse();
  return true;
}

template <typename VolumeFn>
bool DownloadCache::Evict(int64_t incoming, VolumeFn volume_of) {
  auto it = records_.begin();
  // volume_of is called on every pass, so each check sees the current limit. With amount 90,
  // incoming 20 and volume 100, front records go until amount is at most 80.
  while (amount_ + incoming > volume_of()) {
    // Answers false when the records run out first; the records removed so far stay removed.
    if (it == records_.end()) return false;
    // A file that cannot be deleted keeps its record and its share of amount_, and the walk moves
    // past it.
    if (CacheDeleteFile(it->path) != 0) {
      QN_LOG_WARN("CacheDeleteFile(%s) fail", it->path.c_str());
      ++it;
      continue;
    }
    amount_ -= it->length;
    it = records_.erase(it);
  }
  return true;
}

bool DownloadCache::ReduceDownloadCacheVolume(int64_t volume) {
  MutexAuto lock(&mutex_);
  if (!Evict(0, [volume] { return volume; })) {
    QN_LOG_ERROR("Donwloaded file is too large : (%" PRId64 ") > (%" PRId64 ")", amount_, volume);
    return false;
  }
  return true;
}

bool DownloadCache::IsCached(const std::string& path, int64_t mtime, int64_t length) {
  OsFileStat stat;
  if (OsStat(path, &stat) != 0 || stat.type != kOsTypeFile) return false;
  return stat.length == length && !IsMtimeChanged(stat.mtime, mtime);
}

int64_t DownloadCache::GetCacheAmount() {
  MutexAuto lock(&mutex_);
  return amount_;
}

err_t DownloadCache::CleanUpCache() {
  std::string dir = GetDownloadCacheDir();
  if (dir.empty() || OsDeleteDirectories(dir, false) != 0) {
    QN_LOG_ERROR("Delete Cache in Download Cache dir fail : %s", OsGetLastErrString());
    return ERR_GENERAL;
  }
  Initialize();
  return ERR_SUCCESS;
}

void DownloadCache::CleanUp() {
  MutexAuto lock(&mutex_);
  records_.clear();
  amount_ = 0;
}

err_t DownloadCache::PrepareDownload(const std::string& target, int64_t length, int64_t mtime,
                                     bool* already_cached) {
  *already_cached = false;
  if (!IsInDownloadCacheDir(target)) {
    QN_LOG_ERROR("Cache path (%s) not in download cache dir(%s)", target.c_str(),
                 GetDownloadCacheDir().c_str());
    return ERR_BAD_PATH;
  }
  MutexAuto lock(&mutex_);
  OsFileStat stat;
  if (OsStat(target, &stat) == 0) {
    auto it = records_.begin();
    while (it != records_.end() && it->path != target) ++it;
    // A file whose length and mtime match is reused. Its record moves to the back, the newest
    // place, or is added when the file was not listed.
    if (stat.type == kOsTypeFile && stat.length == length && !IsMtimeChanged(stat.mtime, mtime)) {
      QN_LOG_INFO("Download file already has download cache");
      if (it != records_.end()) {
        records_.splice(records_.end(), records_, it);
      } else {
        records_.push_back(Record{target, stat.length});
        amount_ += stat.length;
      }
      *already_cached = true;
      return ERR_SUCCESS;
    }
    // A stale file's record leaves the list and amount_; the file itself is not deleted here.
    if (it != records_.end()) {
      amount_ -= it->length;
      records_.erase(it);
    }
  }
  // Running out of records is an error only while undeletable ones remain. With the list empty,
  // the download goes ahead even when |length| alone exceeds the volume.
  if (!Evict(length, [] { return Config::download_cache_volume(); }) && !records_.empty()) {
    QN_LOG_ERROR("Cache Volume is not enough, may due to the delete fail of some cached file");
    return ERR_DOWNLOAD_TOO_LARGE;
  }
  return ERR_SUCCESS;
}

void DownloadCache::RecordFile(const std::string& path, int64_t length) {
  MutexAuto lock(&mutex_);
  // One record per file: a second download of the same path replaces it.
  for (auto it = records_.begin(); it != records_.end(); ++it) {
    if (it->path == path) {
      amount_ -= it->length;
      records_.erase(it);
      break;
    }
  }
  // Appended at the back, so a newly finished file is the last to be evicted.
  records_.push_back(Record{path, length});
  amount_ += length;
}

std::vector<std::pair<std::string, int64_t>> DownloadCache::GetRecords() {
  MutexAuto lock(&mutex_);
  std::vector<std::pair<std::string, int64_t>> out;
  for (const Record& record : records_) out.emplace_back(record.path, record.length);
  return out;
}

DownloadCache* GetDownloadCache() {
  static DownloadCache* cache = new DownloadCache();
  return cache;
}

}  // namespace qn
