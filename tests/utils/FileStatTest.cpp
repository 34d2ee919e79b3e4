/*
 * Tests the FileStat constructors that read a database row, a disk entry or a peer's MsgStat,
 * their conversions back to MsgStat and ContentValues, and CheckPeerStat on peer input. RowCursor
 * serves one fixed row of Cells as an ICursor2, and Counters packs clock counters into the byte
 * form of the remote_vclock blob. A clock is a list of counters led by this tree's own; an order
 * list and a size place another tree's counters at new positions.
 */
#include "kernel/utils/FileStat.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kernel.pb.h"
#include "kernel/database/ContentValues.h"
#include "kernel/database/ICursor2.h"
#include "kernel/platform/OsFileStat.h"
#include "kernel/utils/TableCodes.h"

namespace qn {
namespace {

using V = std::vector<int32_t>;

// One row of cells; a cell is NULL, a number, a text or a blob.
struct Cell {
  // A default Cell is NULL.
  enum Kind { kNull, kNumber, kText, kBlob } kind = kNull;
  int64_t number = 0;
  std::string bytes;
  static Cell Null() { return Cell(); }
  static Cell Num(int64_t n) { Cell c; c.kind = kNumber; c.number = n; return c; }
  static Cell Text(const std::string& t) { Cell c; c.kind = kText; c.bytes = t; return c; }
  static Cell Blob(const std::string& b) { Cell c; c.kind = kBlob; c.bytes = b; return c; }
};

class RowCursor : public ICursor2 {
 public:
  explicit RowCursor(std::vector<Cell> row) : row_(std::move(row)) {}
  // The cursor stands on its one row, and stepping finds no more rows.
  bool MoveToNext() override { return false; }
  bool IsAfterLast() override { return false; }
  bool GetBool(int c) override { return row_[c].number != 0; }
  int32_t GetInt(int c) override { return static_cast<int32_t>(row_[c].number); }
  int64_t GetInt64(int c) override { return row_[c].number; }
  const char* GetString(int c) override {
    // NULL and non-text cells read as a null pointer, which FileStat must turn into an empty alias
    // or modifier.
    return row_[c].kind == Cell::kText ? row_[c].bytes.c_str() : nullptr;
  }
  const void* GetBlob(int c) override {
    return row_[c].kind == Cell::kBlob ? row_[c].bytes.data() : nullptr;
  }
  int32_t GetBlobSize(int c) override {
    return row_[c].kind == Cell::kBlob ? static_cast<int32_t>(row_[c].bytes.size()) : 0;
  }

 private:
  std::vector<Cell> row_;
};

std::string Counters(const V& counters) {
  std::string out;
  for (int32_t v : counters) {
    uint32_t u = static_cast<uint32_t>(v);
    // Each counter becomes four bytes, lowest first: {1, 7} gives 01 00 00 00 07 00 00 00.
    for (int b = 0; b < 4; ++b) out.push_back(static_cast<char>((u >> (8 * b)) & 0xff));
  }
  return out;
}

// A File row in the full column order; |full| false drops remote_vclock.
std::vector<Cell> FileRow(bool full, Cell alias, Cell remote, Cell modifier) {
  // The column order is id, path, type, status, mtime, length, usn, sha1, unix, android and win
  // attributes, alias and local counter, then remote_vclock when full, then modifier and time
  // stamp.
  std::vector<Cell> row = {
      Cell::Num(7),          Cell::Text("/docs/a.txt"), Cell::Num(1),
      Cell::Num(2),          Cell::Num(1700000000123), Cell::Num(42),
      Cell::Num(99),         Cell::Text("da39a3ee5e6b4b0d3255bfef95601890afd80709"),
      Cell::Num(0640),       Cell::Num(0600),           Cell::Num(0x21),
      alias,                 Cell::Num(3),
  };
  if (full) row.push_back(remote);
  row.push_back(modifier);
  row.push_back(Cell::Num(1700000001));
  return row;
}

TEST(FileStatTest, FromRows) {
  RowCursor short_row(FileRow(false, Cell::Null(), Cell::Null(), Cell::Null()));
  // Read without remote counters, the vclock stays empty and local_vclock comes from its column.
  FileStat s(&short_row);
  EXPECT_EQ(7, s.id);
  EXPECT_EQ("/docs/a.txt", s.path);
  EXPECT_EQ(1, s.type);
  EXPECT_EQ(2, s.status);
  EXPECT_EQ(1700000000123, s.mtime);
  EXPECT_EQ(42, s.length);
  EXPECT_EQ(99, s.usn);
  EXPECT_EQ("da39a3ee5e6b4b0d3255bfef95601890afd80709", s.sha1);
  EXPECT_EQ(0640, s.unix_attr);
  EXPECT_EQ(0600, s.android_attr);
  EXPECT_EQ(0x21, s.win_attr);
  EXPECT_EQ(0640, s.attr);  // this platform's attribute
  EXPECT_EQ("", s.alias);
  EXPECT_EQ("", s.modifier);
  EXPECT_EQ(3, s.local_vclock);
  EXPECT_EQ(0, s.vclock.count());
  EXPECT_EQ(1700000001, s.time_stamp);

  RowCursor full_row(FileRow(true, Cell::Text("al"), Cell::Blob(Counters({1, 7})),
                             Cell::Text("laptop")));
  // With true the remote_vclock blob is read and placed after the local counter: {3}, then {1, 7}.
  FileStat f(&full_row, true);
  EXPECT_EQ((V{3, 1, 7}), f.vclock.ToVector());
  EXPECT_EQ("al", f.alias);
  EXPECT_EQ("laptop", f.modifier);
  EXPECT_EQ(1700000001, f.time_stamp);

  RowCursor null_blob(FileRow(true, Cell::Null(), Cell::Null(), Cell::Text("m")));
  // A NULL blob leaves just the local counter.
  EXPECT_EQ((V{3}), FileStat(&null_blob, true).vclock.ToVector());

  // Another tree's row moved into this tree's order.
  FileStat moved(&full_row, true, {2, 0, 1}, 3);
  // Counter i goes to place {2, 0, 1}[i], so 3 goes to place 2, 1 to place 0 and 7 to place 1,
  // giving {1, 7, 3}; local_vclock keeps the row's 3.
  EXPECT_EQ((V{1, 7, 3}), moved.vclock.ToVector());
  EXPECT_EQ(3, moved.local_vclock);
}

TEST(FileStatTest, FromDisk) {
  struct Case {
    int type;
    std::string root;
    std::string entry_path;
    std::string path;
    int unix_attr, android_attr, win_attr;
  } cases[] = {
      {kOsTypeDirectory, "/data/tree", "/data/tree/docs", "/docs", 0700, 0775, 0x10},
      {kOsTypeFile, "/data/tree", "/data/tree/docs/a.txt", "/docs/a.txt", 0700, 0644, 0},
      // a tree at the file-system root keeps the leading "/"
      {kOsTypeFile, "/", "/etc/x", "/etc/x", 0700, 0644, 0},
  };
  for (const Case& c : cases) {
    OsFileStat entry;
    entry.type = c.type;
    entry.mtime = 1234;
    entry.length = c.type == kOsTypeDirectory ? 0 : 10;
    entry.attr = 0700;
    entry.path = c.entry_path;
    // The path is the entry path with the root cut off. A new entry has id and usn -1 and local
    // counter 1, attr is copied to unix_attr, and android and win attributes get defaults by type.
    FileStat s(entry, c.root);
    EXPECT_EQ(c.path, s.path);
    EXPECT_EQ(c.type == kOsTypeDirectory ? 2 : 1, s.type);
    EXPECT_EQ(1, s.status);
    EXPECT_EQ(-1, s.id);
    EXPECT_EQ(-1, s.usn);
    EXPECT_EQ(1, s.local_vclock);
    EXPECT_EQ(0, s.vclock.count());
    EXPECT_EQ(1234, s.mtime);
    EXPECT_EQ("", s.sha1);
    EXPECT_EQ(c.unix_attr, s.unix_attr);
    EXPECT_EQ(c.android_attr, s.android_attr);
    EXPECT_EQ(c.win_attr, s.win_attr);
    EXPECT_EQ(0700, s.attr);
  }
}

MsgStat PeerStat(const V& clock) {
  MsgStat m;
  m.set_path("/a/b");
  m.set_type(FT_DIR);
  m.set_status(FS_REMOVE);
  m.set_mtime(5);
  m.set_length(6);
  m.set_usn(77);
  m.set_sha1("");
  m.set_win_attr(0x2011);
  m.set_unix_attr(0755);
  m.set_android_attr(0700);
  m.set_modifier("phone");
  m.set_time_stamp(88);
  for (int32_t v : clock) m.add_vclock(v);
  return m;
}

TEST(FileStatTest, FromPeer) {
  // Counters {4, 5, 6} placed by {1, 2, 0} into 4 places give {6, 4, 5, 0}, whose first counter,
  // 6, becomes local_vclock; FT_DIR and FS_REMOVE map to type 2 and status 2.
  FileStat s(PeerStat({4, 5, 6}), {1, 2, 0}, 4);
  EXPECT_EQ(-1, s.id);
  EXPECT_EQ(2, s.type);
  EXPECT_EQ(2, s.status);
  EXPECT_EQ(77, s.usn);
  EXPECT_EQ(0x2011, s.win_attr);
  EXPECT_EQ(0755, s.unix_attr);
  EXPECT_EQ(0700, s.android_attr);
  EXPECT_EQ(0755, s.attr);
  EXPECT_EQ("phone", s.modifier);
  EXPECT_EQ(88, s.time_stamp);
  EXPECT_EQ("", s.alias);
  EXPECT_EQ((V{6, 4, 5, 0}), s.vclock.ToVector());
  EXPECT_EQ(6, s.local_vclock);

  MsgStat reg = PeerStat({1});
  reg.set_type(FT_REG);
  reg.set_status(FS_NORMAL);
  // FT_REG and FS_NORMAL map to type 1 and status 1.
  FileStat r(reg, {0}, 1);
  EXPECT_EQ(1, r.type);
  EXPECT_EQ(1, r.status);
}

TEST(FileStatTest, ToMsgStatAndBack) {
  MsgStat original = PeerStat({4, 5, 6});
  // Order {0, 1, 2} keeps each counter in place, so converting back gives the same bytes.
  FileStat s(original, {0, 1, 2}, 3);
  MsgStat sent;
  s.ToMsgStat(&sent, 3);
  EXPECT_EQ(original.SerializeAsString(), sent.SerializeAsString());
  // Never more counters than the list has uuids.
  s.ToMsgStat(&sent, 2);
  EXPECT_EQ(2, sent.vclock_size());
  EXPECT_EQ(4, sent.vclock(0));
  EXPECT_EQ(5, sent.vclock(1));
  // A row read without its remote counters sends its own counter only.
  FileStat local;
  local.local_vclock = 9;
  local.ToMsgStat(&sent, 3);
  ASSERT_EQ(1, sent.vclock_size());
  EXPECT_EQ(9, sent.vclock(0));
  // A default FileStat is sent as a regular file in normal state.
  EXPECT_EQ(FT_REG, sent.type());
  EXPECT_EQ(FS_NORMAL, sent.status());
}

// ContentValues is searched by position; -1 means the key is absent.
int FindKey(const ContentValues& values, const std::string& key) {
  for (int i = 0; i < values.GetCount(); ++i) {
    if (key == values.GetKey(i)) return i;
  }
  return -1;
}

TEST(FileStatTest, RowValues) {
  FileStat s(PeerStat({4, 5, 6}), {0, 1, 2}, 3);
  ContentValues values;
  s.ToContentValues(&values);
  // remote_vclock holds the counters after the first, {5, 6}, and local_vclock holds the first, 4.
  int blob = FindKey(values, "remote_vclock");
  ASSERT_GE(blob, 0);
  EXPECT_EQ(Counters({5, 6}),
            std::string(static_cast<const char*>(values.GetBlob(blob)),
                        values.GetBlobSize(blob)));
  EXPECT_EQ(4, values.GetInt(FindKey(values, "local_vclock")));
  EXPECT_EQ(2, values.GetInt(FindKey(values, "type")));
  EXPECT_EQ(77, values.GetInt64(FindKey(values, "usn")));
  // The path is not among the values written.
  EXPECT_EQ(-1, FindKey(values, "path"));

  // A clock of one counter leaves remote_vclock unset.
  FileStat single(PeerStat({4}), {0}, 1);
  ContentValues single_values;
  single.ToContentValues(&single_values);
  EXPECT_EQ(-1, FindKey(single_values, "remote_vclock"));
  EXPECT_EQ(4, single_values.GetInt(FindKey(single_values, "local_vclock")));
}

TEST(FileStatTest, PeerChecks) {
  // A clock may be as long as the number of uuids, or empty.
  EXPECT_EQ(ERR_SUCCESS, CheckPeerStat(PeerStat({1, 2}), 2));
  EXPECT_EQ(ERR_SUCCESS, CheckPeerStat(PeerStat({}), 0));
  // A clock longer than the positions the uuid list gives.
  EXPECT_EQ(ERR_INVALID_MSG, CheckPeerStat(PeerStat({1, 2, 3}), 2));
  MsgStat bad_path = PeerStat({1});
  // Relative paths, paths with "..", empty paths and paths with a double slash are all refused.
  for (const char* path : {"a/b", "/a/../b", "", "/a//b"}) {
    bad_path.set_path(path);
    EXPECT_EQ(ERR_INVALID_MSG, CheckPeerStat(bad_path, 1)) << path;
  }
}

}  // namespace
}  // namespace qn
