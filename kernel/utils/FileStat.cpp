/*
 * Converts one file's metadata between File table rows, on-disk entries, peer wire records and row
 * writes. Every constructor starts from the default record, fills fields from its source, and ends
 * with SetPlatformAttr so attr mirrors this platform's attribute field. Cursor reads go through
 * ReadRow, which relies on the column order of the two projection arrays. The vector clock is
 * built separately; its counter 0 corresponds to local_vclock.
 */
#include "kernel/utils/FileStat.h"

#include "kernel.pb.h"
#include "kernel/database/ContentValues.h"
#include "kernel/database/ICursor2.h"
#include "kernel/platform/OsFileStat.h"
#include "kernel/utils/PeerInput.h"
#include "kernel/utils/TableCodes.h"

namespace qn {

// The order of these names fixes the column indexes that ReadRow reads, so any change here must be
// matched in the enum below.
const char* const kFileStatProjection[] = {
    "id",           "path",      "type",         "status",   "mtime",
    "length",       "usn",       "sha1",         "unix_attr", "android_attr",
    "win_attr",     "alias",     "local_vclock", "modifier", "time_stamp",
};

const char* const kFileStatFullProjection[] = {
    "id",           "path",      "type",          "status",   "mtime",
    "length",       "usn",       "sha1",          "unix_attr", "android_attr",
    "win_attr",     "alias",     "local_vclock",  "remote_vclock",
    "modifier",     "time_stamp",
};

// The static_asserts tie each array's length to the count the header exports.
static_assert(sizeof(kFileStatProjection) / sizeof(kFileStatProjection[0]) ==
                  kFileStatProjectionCount, "projection size");
static_assert(sizeof(kFileStatFullProjection) / sizeof(kFileStatFullProjection[0]) ==
                  kFileStatFullProjectionCount, "projection size");

namespace {

// Column positions shared by both projections up to local_vclock.
enum {
  kColId = 0, kColPath, kColType, kColStatus, kColMtime, kColLength, kColUsn,
  kColSha1, kColUnixAttr, kColAndroidAttr, kColWinAttr, kColAlias, kColLocalVClock,
  // Index 13 is remote_vclock only in the full projection; in the short projection, index 13 holds
  // modifier.
  kColRemoteVClock,  // full projection only
};

// Maps a null column text to "", because building a std::string from a null pointer is undefined.
std::string TextOrEmpty(const char* text) { return text != nullptr ? text : ""; }

}  // namespace

FileStat::FileStat()
    : id(-1), type(TableFile::TYPE_REG), status(TableFile::STATUS_NORMAL), mtime(0),
      length(0), usn(-1), attr(0), unix_attr(0), android_attr(0), win_attr(0),
      local_vclock(0), time_stamp(0) {}

FileStat::FileStat(ICursor2* cursor) : FileStat() {
  ReadRow(cursor, false);
  SetPlatformAttr();
}

FileStat::FileStat(ICursor2* cursor, bool full) : FileStat() {
  ReadRow(cursor, full);
  if (full) {
    // The clock is the row's local counter followed by the counters stored in the remote_vclock
    // blob.
    vclock = VClock(local_vclock, cursor->GetBlob(kColRemoteVClock),
                    cursor->GetBlobSize(kColRemoteVClock));
  }
  SetPlatformAttr();
}

FileStat::FileStat(ICursor2* cursor, bool full, const std::vector<int32_t>& map,
                   int count)
    : FileStat() {
  ReadRow(cursor, full);
  if (full) {
    vclock = VClock(local_vclock, cursor->GetBlob(kColRemoteVClock),
                    cursor->GetBlobSize(kColRemoteVClock), map, count);
  } else {
    // Without the full projection there is no remote blob, so only the local counter is placed, at
    // map[0].
    vclock = VClock(local_vclock, nullptr, 0, map, count);
  }
  SetPlatformAttr();
}

void FileStat::ReadRow(ICursor2* cursor, bool full) {
  id = cursor->GetInt(kColId);
  path = TextOrEmpty(cursor->GetString(kColPath));
  type = cursor->GetInt(kColType);
  status = cursor->GetInt(kColStatus);
  mtime = cursor->GetInt64(kColMtime);
  length = cursor->GetInt64(kColLength);
  usn = cursor->GetInt64(kColUsn);
  sha1 = TextOrEmpty(cursor->GetString(kColSha1));
  unix_attr = cursor->GetInt(kColUnixAttr);
  android_attr = cursor->GetInt(kColAndroidAttr);
  win_attr = cursor->GetInt(kColWinAttr);
  alias = TextOrEmpty(cursor->GetString(kColAlias));
  local_vclock = cursor->GetInt(kColLocalVClock);
  // modifier and time_stamp follow local_vclock: at 13 and 14 in the short projection, at 14 and
  // 15 in the full one.
  int next = full ? kColRemoteVClock + 1 : kColRemoteVClock;
  modifier = TextOrEmpty(cursor->GetString(next));
  time_stamp = cursor->GetInt64(next + 1);
}

FileStat::FileStat(const OsFileStat& entry, const std::string& root) : FileStat() {
  type = entry.type == kOsTypeDirectory ? TableFile::TYPE_DIR : TableFile::TYPE_REG;
  status = TableFile::STATUS_NORMAL;
  mtime = entry.mtime;
  length = entry.length;
  usn = -1;
  local_vclock = 1;
  alias = entry.alias;
  // The root's own trailing "/" (a tree at "/") stays with the relative path.
  size_t cut = root.size();
  if (cut > 0 && root[cut - 1] == '/') --cut;
  path = entry.path.size() > cut ? entry.path.substr(cut) : std::string("/");
  // Each platform field first gets its default; the switch below then overwrites the field of the
  // platform the entry was read on.
  if (type == TableFile::TYPE_DIR) {
    win_attr = kDefaultDirWinAttr;
    unix_attr = kDefaultDirUnixAttr;
    android_attr = kDefaultDirUnixAttr;
  } else {
    win_attr = kDefaultFileWinAttr;
    unix_attr = kDefaultFileUnixAttr;
    android_attr = kDefaultFileUnixAttr;
  }
  // Mac, Linux, iOS and any other platform fall to the default branch and store into unix_attr.
  switch (kThisPlatform) {
    case kPlatformWindows: win_attr = entry.attr; break;
    case kPlatformAndroid: android_attr = entry.attr; break;
    default: unix_attr = entry.attr; break;
  }
  SetPlatformAttr();
}

FileStat::FileStat(const MsgStat& stat, const std::vector<int32_t>& map, int count)
    : FileStat() {
  id = -1;
  type = MsgFileTypeToFileType(stat.type());
  status = MsgFileStatusToFileStatus(stat.status());
  mtime = stat.mtime();
  length = stat.length();
  usn = stat.usn();
  sha1 = stat.sha1();
  unix_attr = stat.unix_attr();
  android_attr = stat.android_attr();
  win_attr = stat.win_attr();
  modifier = stat.modifier();
  time_stamp = stat.time_stamp();
  path = stat.path();
  vclock = VClock(stat.vclock().data(), stat.vclock_size(), map, count);
  // Taken after mapping, so local_vclock is whichever peer counter the map placed at position 0.
  local_vclock = vclock.at(0);
  SetPlatformAttr();
}

// Any other platform leaves attr as it was, which is 0 after the default constructor.
void FileStat::SetPlatformAttr(int platform) {
  switch (platform) {
    case kPlatformWindows: attr = win_attr; break;
    case kPlatformAndroid: attr = android_attr; break;
    case kPlatformMac:
    case kPlatformLinux:
    case kPlatformIos: attr = unix_attr; break;
    default: break;
  }
}

void FileStat::ToMsgStat(MsgStat* out, int uuid_count) const {
  out->set_path(path);
  out->set_type(FileTypeToMsgFileType(type));
  out->set_status(FileStatusToMsgFileStatus(status));
  out->set_mtime(mtime);
  out->set_length(length);
  out->set_usn(usn);
  out->set_sha1(sha1);
  out->set_win_attr(win_attr);
  out->set_unix_attr(unix_attr);
  out->set_android_attr(android_attr);
  out->set_modifier(modifier);
  out->set_time_stamp(time_stamp);
  out->clear_vclock();
  // With uuid_count <= 0 the clock stays empty. Example: a vclock of 4 counters and uuid_count 3
  // sends local_vclock, at(1) and at(2). Position 0 uses local_vclock, so a record whose vclock is
  // empty still sends its own counter.
  if (uuid_count <= 0) return;
  out->add_vclock(local_vclock);
  for (int i = 1; i < vclock.count() && i < uuid_count; ++i) out->add_vclock(vclock.at(i));
}

void FileStat::ToContentValues(ContentValues* values) const {
  values->PutInt("type", type);
  values->PutInt("status", status);
  values->PutInt64("mtime", mtime);
  values->PutInt64("length", length);
  values->PutInt64("usn", usn);
  values->PutString("sha1", sha1, true);
  values->PutInt("unix_attr", unix_attr);
  values->PutInt("win_attr", win_attr);
  values->PutInt("android_attr", android_attr);
  values->PutInt("local_vclock", local_vclock);
  // A clock of one counter or none has no remote part, so remote_vclock is not put at all.
  if (vclock.count() > 1) {
    std::string blob = vclock.RemoteVClockBlob();
    values->PutBlob("remote_vclock", blob.data(), static_cast<int>(blob.size()), true);
  }
  values->PutString("modifier", modifier, true);
  values->PutInt64("time_stamp", time_stamp);
}

err_t CheckPeerStat(const MsgStat& stat, int uuid_count) {
  // Example: with uuid_count 3, a clock of 4 counters is refused even if the path is valid.
  if (!IsValidPeerPath(stat.path())) return ERR_INVALID_MSG;
  if (stat.vclock_size() > uuid_count) return ERR_INVALID_MSG;
  return ERR_SUCCESS;
}

}  // namespace qn
