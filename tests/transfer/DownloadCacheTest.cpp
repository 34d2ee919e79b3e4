/*
 * Exercises a download cache that keeps an ordered list of recorded files under the home's Cache
 * folder, with their total size, and evicts from the front when a new file would pass the
 * configured volume. The fixture points Config at a temporary home, creates the Cache folder and
 * sets the volume to 100 bytes, restoring the old volume in TearDown. Put writes a file of a given
 * length at a built cache path and by default records it, so the order of Put calls is the order
 * of the records. Each test then checks both the files on disk and the cache's amount and records.
 */
#include "kernel/transfer/DownloadCache.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "kernel/platform/OsFileSystem.h"
#include "kernel/utils/Config.h"
#include "platform/TempDir.h"

namespace qn {
namespace {

// Lower-case uuid that names the sync's folder inside the cache; its upper-case spelling is
// refused by the path test.
const char kUuid[] = "0f8fad5b-d9cb-469f-a165-70867728950e";

class DownloadCacheTest : public testing::Test {
 protected:
  void SetUp() override {
    Config::SetHomeDir(home_.path());
    cache_dir_ = home_.path() + "/Cache";
    // The Cache folder must exist up front: the folder-removal test checks that deletion stops at
    // it and leaves it in place.
    ASSERT_EQ(0, OsCreateDirectory(cache_dir_, false));
    // A 100-byte volume keeps the eviction arithmetic small; the previous volume is kept so
    // TearDown can put it back.
    old_volume_ = Config::set_download_cache_volume(100);
  }
  void TearDown() override { Config::set_download_cache_volume(old_volume_); }

  // A cached file of |length| bytes at the cache path of |relative|.
  std::string Put(const std::string& relative, int length, bool record = true) {
    std::string path = GenDownloadCachePath(kUuid, relative);
    EXPECT_FALSE(path.empty());
    // The parent folder is everything before the last '/', e.g. Cache/<uuid>/b for "/b/c".
    EXPECT_EQ(0, OsCreateDirectory(path.substr(0, path.rfind('/')), false));
    test::WriteText(path, std::string(length, 'x'));
    // With record false the file exists only on disk, which is how the Initialize and
    // unrecorded-file cases set up files the cache has not seen.
    if (record) cache_.RecordFile(path, length);
    return path;
  }

  test::TempDir home_;
  std::string cache_dir_;
  int64_t old_volume_ = 0;
  DownloadCache cache_;
};

TEST_F(DownloadCacheTest, CachePathIsBuiltOnlyFromACheckedUuidAndPath) {
  // A valid relative path must begin with '/' and is appended as is after the uuid folder.
  EXPECT_EQ(cache_dir_ + "/" + kUuid + "/a/b.txt", GenDownloadCachePath(kUuid, "/a/b.txt"));
  const struct {
    const char* uuid;
    const char* path;
  } refused[] = {
      {"..", "/x"},
      {"0F8FAD5B-D9CB-469F-A165-70867728950E", "/x"},
      {kUuid, "/../../etc/passwd"},
      {kUuid, "/a/./b"},
      {kUuid, "a/b"},
      {kUuid, "/"},
      {kUuid, ""},
      {kUuid, "/a\nb"},
  };
  // Each refused pair (a uuid not in lower case, parent or dot segments, no leading slash, the
  // bare root, an empty path, a newline) yields an empty string instead of a path.
  for (const auto& c : refused) {
    EXPECT_EQ("", GenDownloadCachePath(c.uuid, c.path)) << c.uuid << " " << c.path;
  }
}

TEST_F(DownloadCacheTest, EvictsFromTheFrontUntilTheNewFileFits) {
  std::string sixty = Put("/sixty", 60);
  std::string thirty = Put("/thirty", 30);
  std::string target = GenDownloadCachePath(kUuid, "/new");
  bool cached = true;
  // Records hold 60 then 30 bytes, 90 in all; 90 + 20 passes 100, so the front record (sixty) goes
  // and 30 + 20 = 50 fits, leaving thirty alone. The new file is not counted until RecordFile adds
  // it at the back.
  ASSERT_EQ(ERR_SUCCESS, cache_.PrepareDownload(target, 20, 1000, &cached));
  EXPECT_FALSE(cached);
  EXPECT_FALSE(OsExists(sixty));
  EXPECT_TRUE(OsExists(thirty));
  EXPECT_EQ(30, cache_.GetCacheAmount());
  cache_.RecordFile(target, 20);
  EXPECT_EQ(50, cache_.GetCacheAmount());
  auto records = cache_.GetRecords();
  ASSERT_EQ(2u, records.size());
  EXPECT_EQ(thirty, records[0].first);
  EXPECT_EQ(target, records[1].first);
}

TEST_F(DownloadCacheTest, AFileLargerThanTheVolumeStillGoesIntoAnEmptyCache) {
  bool cached = true;
  std::string target = GenDownloadCachePath(kUuid, "/big");
  // An empty cache has nothing to evict, so a 500-byte file is accepted though it exceeds the
  // 100-byte volume.
  ASSERT_EQ(ERR_SUCCESS, cache_.PrepareDownload(target, 500, 1000, &cached));
  cache_.RecordFile(target, 500);
  EXPECT_EQ(500, cache_.GetCacheAmount());
}

TEST_F(DownloadCacheTest, UndeletableFilesAreSkippedAndReported) {
  std::string first = Put("/a/first", 40);
  // A directory where a record names a file cannot be deleted as a file.
  std::string stuck = cache_dir_ + "/" + kUuid + "/stuck";
  ASSERT_EQ(0, OsCreateDirectory(stuck, false));
  cache_.RecordFile(stuck, 50);
  std::string last = Put("/b/last", 10);

  // Records are 40, 50 and 10 bytes. Asking for 60 deletes first (amount 60), skips stuck, deletes
  // last (amount 50); 50 + 60 still passes 100, so the call fails yet keeps both deletions.
  bool cached = false;
  // 100 bytes free only after deleting the two files that can go.
  EXPECT_EQ(ERR_DOWNLOAD_TOO_LARGE,
            cache_.PrepareDownload(GenDownloadCachePath(kUuid, "/n"), 60, 1, &cached));
  EXPECT_FALSE(OsExists(first));
  EXPECT_FALSE(OsExists(last));
  EXPECT_EQ(50, cache_.GetCacheAmount());

  // A volume of 0 cannot be met while stuck's 50 bytes stay, so it returns false and keeps that
  // record; at 50 the remaining amount already fits and it returns true.
  EXPECT_FALSE(cache_.ReduceDownloadCacheVolume(0));
  EXPECT_EQ(1u, cache_.GetRecords().size());
  EXPECT_TRUE(cache_.ReduceDownloadCacheVolume(50));
}

TEST_F(DownloadCacheTest, ReduceDeletesEveryFileThatCanGo) {
  Put("/a", 10);
  Put("/b/c", 20);
  EXPECT_TRUE(cache_.ReduceDownloadCacheVolume(0));
  EXPECT_EQ(0, cache_.GetCacheAmount());
  EXPECT_TRUE(cache_.GetRecords().empty());
}

TEST_F(DownloadCacheTest, SameVersionIsServedFromTheCacheAndMovesToTheBack) {
  std::string kept = Put("/kept", 10);
  ASSERT_EQ(0, OsSetMtime(kept, 1500000000000));
  std::string other = Put("/other", 10);
  bool cached = false;
  // Matching mtime and length make PrepareDownload report the copy as cached and move its record
  // behind other, without counting its 10 bytes again: the amount stays 20.
  ASSERT_EQ(ERR_SUCCESS, cache_.PrepareDownload(kept, 10, 1500000000000, &cached));
  EXPECT_TRUE(cached);
  EXPECT_TRUE(DownloadCache::IsCached(kept, 1500000000000, 10));
  auto records = cache_.GetRecords();
  ASSERT_EQ(2u, records.size());
  EXPECT_EQ(other, records[0].first);
  EXPECT_EQ(kept, records[1].first);
  EXPECT_EQ(20, cache_.GetCacheAmount());

  // An unrecorded file of the right version gets a record.
  std::string unrecorded = Put("/unrecorded", 5, false);
  ASSERT_EQ(0, OsSetMtime(unrecorded, 7000));
  // The unrecorded file matches mtime 7000 and length 5, so it gets a record now: 20 + 5 = 25.
  ASSERT_EQ(ERR_SUCCESS, cache_.PrepareDownload(unrecorded, 5, 7000, &cached));
  EXPECT_TRUE(cached);
  EXPECT_EQ(25, cache_.GetCacheAmount());
}

TEST_F(DownloadCacheTest, AStaleCopyLosesItsRecordBeforeTheTransfer) {
  std::string stale = Put("/stale", 10);
  ASSERT_EQ(0, OsSetMtime(stale, 1000));
  // IsCached needs both the mtime and the length to match; a change in either one makes the copy
  // stale.
  EXPECT_FALSE(DownloadCache::IsCached(stale, 2000, 10));
  EXPECT_FALSE(DownloadCache::IsCached(stale, 1000, 11));
  bool cached = true;
  // A stale copy makes PrepareDownload drop its record, so the amount falls from 10 to 0 before
  // any transfer.
  ASSERT_EQ(ERR_SUCCESS, cache_.PrepareDownload(stale, 10, 2000, &cached));
  EXPECT_FALSE(cached);
  EXPECT_EQ(0, cache_.GetCacheAmount());
  EXPECT_TRUE(cache_.GetRecords().empty());
  cache_.RecordFile(stale, 12);
  cache_.RecordFile(stale, 12);  // one record per file
  EXPECT_EQ(12, cache_.GetCacheAmount());
}

TEST_F(DownloadCacheTest, DeletingTheLastFileRemovesEmptyFoldersUpToTheCacheDir) {
  std::string deep = Put("/x/y/z/file", 3);
  std::string sibling = Put("/x/keep", 3);
  // Deleting deep removes the now-empty z and y folders but stops at x, which still holds keep.
  ASSERT_EQ(0, CacheDeleteFile(deep));
  EXPECT_FALSE(OsExists(cache_dir_ + "/" + kUuid + "/x/y"));
  EXPECT_TRUE(OsDirExists(cache_dir_ + "/" + kUuid + "/x"));
  // With keep gone, x and then the sync's uuid folder are empty and removed; removal stops at the
  // cache folder itself.
  ASSERT_EQ(0, CacheDeleteFile(sibling));
  EXPECT_FALSE(OsExists(cache_dir_ + "/" + kUuid));
  EXPECT_TRUE(OsDirExists(cache_dir_));

  // A folder outside the cache directory is never removed.
  std::string outside = home_.path() + "/outside";
  ASSERT_EQ(0, OsCreateDirectory(outside, false));
  DeleteCacheParentDirs(outside);
  EXPECT_TRUE(OsDirExists(outside));
  // A sibling path whose name merely starts with the cache folder's name does not count as inside
  // it, so home survives.
  DeleteCacheParentDirs(home_.path() + "/Cache-other");
  EXPECT_TRUE(OsDirExists(home_.path()));
}

TEST_F(DownloadCacheTest, NothingIsWrittenOrDeletedThroughALinkOutOfTheCache) {
  test::TempDir elsewhere;
  test::WriteText(elsewhere / "victim", "data");
  // The sync's folder in the cache is a link to another place.
  ASSERT_EQ(0, symlink(elsewhere.path().c_str(), (cache_dir_ + "/" + kUuid).c_str()));
  std::string through = GenDownloadCachePath(kUuid, "/victim");
  ASSERT_FALSE(through.empty());
  // GenDownloadCachePath only checks the strings, so it still builds a path; IsInDownloadCacheDir
  // is what sees that the path resolves outside the cache.
  EXPECT_FALSE(IsInDownloadCacheDir(through));
  bool cached = false;
  EXPECT_EQ(ERR_BAD_PATH, cache_.PrepareDownload(through, 4, 0, &cached));
  EXPECT_NE(0, CacheDeleteFile(through));
  EXPECT_NE(0, CacheDeleteFile(home_.path() + "/Cache/../outside"));
  EXPECT_TRUE(OsExists(elsewhere / "victim"));
}

TEST_F(DownloadCacheTest, InitializeFindsTheFilesAndCleanUpCacheEmptiesTheFolder) {
  Put("/a/one", 7, false);
  Put("/two", 5, false);
  // Initialize scans the disk for files: 7 + 5 = 12 bytes in two records.
  ASSERT_TRUE(cache_.Initialize());
  EXPECT_EQ(12, cache_.GetCacheAmount());
  EXPECT_EQ(2u, cache_.GetRecords().size());

  // CleanUp forgets the records but leaves the files on disk, so a second Initialize finds them
  // again.
  cache_.CleanUp();
  EXPECT_EQ(0, cache_.GetCacheAmount());
  EXPECT_TRUE(OsExists(cache_dir_ + "/" + kUuid + "/two"));

  ASSERT_TRUE(cache_.Initialize());
  // CleanUpCache deletes the files and the sync's folder while keeping the Cache folder.
  ASSERT_EQ(ERR_SUCCESS, cache_.CleanUpCache());
  EXPECT_EQ(0, cache_.GetCacheAmount());
  EXPECT_TRUE(OsDirExists(cache_dir_));
  EXPECT_FALSE(OsExists(cache_dir_ + "/" + kUuid));
}

}  // namespace
}  // namespace qn
