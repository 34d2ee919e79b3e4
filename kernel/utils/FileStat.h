// The in-memory form of one file's metadata: one row of a tree's File table,
// an entry found on disk, or an entry described by a peer.
#ifndef QN_UTILS_FILE_STAT_H_
#define QN_UTILS_FILE_STAT_H_

#include <stdint.h>

#include <string>
#include <vector>

#include "kernel/platform/OsPlatform.h"
#include "kernel/utils/ErrorCode.h"
#include "kernel/utils/VClock.h"

namespace qn {

class ContentValues;
class ICursor2;
class MsgStat;
struct OsFileStat;

// Column lists for reading File rows into FileStat. The short list has 15
// columns; the full one inserts remote_vclock after local_vclock (16).
extern const char* const kFileStatProjection[];
constexpr int kFileStatProjectionCount = 15;
extern const char* const kFileStatFullProjection[];
constexpr int kFileStatFullProjectionCount = 16;

// Attribute defaults of the platforms other than the one an entry was read
// on: directory and file.
constexpr int kDefaultDirWinAttr = 0x10;
constexpr int kDefaultDirUnixAttr = 0775;
constexpr int kDefaultFileWinAttr = 0;
constexpr int kDefaultFileUnixAttr = 0644;

class FileStat {
 public:
  // An empty record: id and usn -1, type and status 1, everything else 0 or
  // empty.
  FileStat();
  // A File row read with kFileStatProjection; vclock stays empty.
  explicit FileStat(ICursor2* cursor);
  // With |full|, a row read with kFileStatFullProjection: vclock is
  // [local_vclock] followed by the counters of remote_vclock. Without it, as
  // the constructor above.
  FileStat(ICursor2* cursor, bool full);
  // A full row of another tree, its clock moved into this tree's order:
  // |count| counters, position map[0] = the row's local_vclock, position
  // map[i] = remote counter i-1. local_vclock keeps the row's own counter.
  FileStat(ICursor2* cursor, bool full, const std::vector<int32_t>& map, int count);
  // An entry found on disk under |root| (the tree root, no trailing "/"
  // unless it is "/" itself).
  FileStat(const OsFileStat& entry, const std::string& root);
  // An entry described by a peer; its clock is placed by |map| into |count|
  // positions (counters beyond the map are dropped), local_vclock is the
  // resulting counter 0.
  FileStat(const MsgStat& stat, const std::vector<int32_t>& map, int count);

  // attr = the attribute of |platform|: win_attr for Windows, android_attr
  // for Android, unix_attr for Mac, Linux and iOS; unchanged for any other.
  void SetPlatformAttr(int platform = kThisPlatform);

  // Fills a wire record. The clock is the own counter followed by the stored
  // counters of the other trees, at most |uuid_count| counters in all.
  void ToMsgStat(MsgStat* out, int uuid_count) const;

  // The values of a File row write: type, status, mtime, length, usn, sha1,
  // unix_attr, win_attr, android_attr, local_vclock, remote_vclock (only when
  // the clock has more than one counter), modifier, time_stamp. The path is
  // left to the caller (it is the row's key). Texts and blob are copied.
  void ToContentValues(ContentValues* values) const;

  int32_t id;
  int32_t type;
  int32_t status;
  int64_t mtime;
  int64_t length;
  int64_t usn;
  std::string sha1;
  int32_t attr;
  int32_t unix_attr;
  int32_t android_attr;
  int32_t win_attr;
  VClock vclock;
  int32_t local_vclock;
  std::string alias;
  std::string modifier;
  int64_t time_stamp;
  std::string path;

 private:
  void ReadRow(ICursor2* cursor, bool full);
};

// A peer's entry is taken only when its path is a valid tree-relative path
// and its clock has no more counters than the sender listed tree uuids.
// ERR_INVALID_MSG otherwise.
err_t CheckPeerStat(const MsgStat& stat, int uuid_count);

}  // namespace qn

#endif  // QN_UTILS_FILE_STAT_H_
