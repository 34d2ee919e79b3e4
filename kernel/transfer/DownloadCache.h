// The download cache: remote files that the user opens without choosing a
// target are kept under the kernel's cache directory, one folder per sync, and
// held within a byte volume by deleting the earliest recorded files first.
#ifndef QN_TRANSFER_DOWNLOAD_CACHE_H_
#define QN_TRANSFER_DOWNLOAD_CACHE_H_

#include <stdint.h>

#include <list>
#include <string>
#include <utility>
#include <vector>

#include "kernel/platform/OsMutex.h"
#include "kernel/utils/ErrorCode.h"

namespace qn {

// The cache directory of the settings in its normal form; empty when none is
// set or it cannot be normalised.
std::string GetDownloadCacheDir();

// Where the cache keeps |relative_path| of the sync |sync_uuid|: the cache
// directory, "/", the uuid, then the path. Empty (after logging) unless the
// uuid is a uuid, the path is a valid tree path below the tree's top ("/" is
// not a file) and the result lies below the cache directory.
std::string GenDownloadCachePath(const std::string& sync_uuid, const std::string& relative_path);

// True when |path| lies below the cache directory (whole segments) and no
// directory between the two is a symlink.
bool IsInDownloadCacheDir(const std::string& path);

// Deletes one cached file, then the folders that this left empty, up to the
// cache directory. 0, or the deletion's error; -1 for a path outside the
// cache directory, which is left alone.
int CacheDeleteFile(const std::string& path);
// Removes |dir| and its parents while they are empty, stopping at the cache
// directory, at a folder outside it and at a folder that still holds entries.
void DeleteCacheParentDirs(const std::string& dir);

class DownloadCache {
 public:
  DownloadCache();
  DownloadCache(const DownloadCache&) = delete;
  DownloadCache& operator=(const DownloadCache&) = delete;

  // Rebuilds the list and the amount from the files under the cache
  // directory, in the order of a depth-first walk. False when the walk fails.
  bool Initialize();
  // Deletes files from the front of the list until the amount is at most
  // |volume|; false when the list runs out first.
  bool ReduceDownloadCacheVolume(int64_t volume);
  // Whether the file at |path| has exactly this length and modification time.
  static bool IsCached(const std::string& path, int64_t mtime, int64_t length);
  int64_t GetCacheAmount();
  // Deletes everything below the cache directory, then Initialize. ERR_SUCCESS
  // or ERR_GENERAL.
  err_t CleanUpCache();
  // Forgets the list and sets the amount to 0; no file is touched.
  void CleanUp();

  // Before a download of |length| bytes with modification time |mtime| to
  // the cache path |target|. *already_cached is set when |target| holds that
  // very version: its record moves to the back and no transfer is needed.
  // Otherwise the record of a stale copy is dropped and room is made.
  // ERR_SUCCESS, or ERR_DOWNLOAD_TOO_LARGE when files that could not be deleted
  // fill the volume, or ERR_BAD_PATH when |target| is not a path below the
  // cache directory.
  err_t PrepareDownload(const std::string& target, int64_t length, int64_t mtime,
                        bool* already_cached);
  // Appends a record for a file now in the cache and adds its length (an
  // earlier record of the same path is dropped).
  void RecordFile(const std::string& path, int64_t length);

  // The records, front first (for status and tests).
  std::vector<std::pair<std::string, int64_t>> GetRecords();

 private:
  struct Record {
    std::string path;
    int64_t length;
  };
  class InitVisitor;

  // Deletes records' files from the front, skipping those whose deletion
  // fails, while the amount plus |incoming| exceeds the volume that
  // |volume_of| answers. True when the amount got within it. Under mutex_.
  template <typename VolumeFn>
  bool Evict(int64_t incoming, VolumeFn volume_of);

  OsMutex mutex_;
  int64_t amount_;
  std::list<Record> records_;
};

// The process-wide cache.
DownloadCache* GetDownloadCache();

}  // namespace qn

#endif  // QN_TRANSFER_DOWNLOAD_CACHE_H_
