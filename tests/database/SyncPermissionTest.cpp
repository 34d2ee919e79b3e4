// The permission of a sync held here: stored state by incoming record by
// sender.
#include <gtest/gtest.h>

#include "kernel/database/SyncStore.h"

namespace qn {
namespace {

// One row of the table below: the stored permission state of a sync, the sender of an incoming
// record and what that record carries, followed by every effect DecideSyncPermUpdate is expected
// to report for that combination.
struct PermCase {
  const char* name;
  // stored
  int perm, restore;
  bool stored_normal;
  // sender
  bool creator, mine, was_mine;
  // record
  bool from_share, rec_normal, has_perm;
  int rec_perm;
  // outcome
  bool changed;
  int new_perm, new_restore;  // -9: not written
  // Each flag must match exactly, so a row that leaves a flag false also asserts that the effect
  // is not asked for.
  bool disconnect, refresh_if_writable, refresh, enable, status_normal;
};

// Rows are independent, so their order does not matter. Every row with changed false also expects
// no write and no effect, while a changed row may write nothing: "share revived by creator" only
// sets the status normal. Example: "share rdonly to rdwr" starts from perm 1 with a sender that is
// not mine and a record carrying SP_RDWR; it expects perm 3 written, the restore value left alone,
// and refresh_if_writable.
const PermCase kPermCases[] = {
    // name                          perm rest  nrm    crt    mine   was    shr    rnrm   hasp   rperm           chg    perm rest  disc   rifw   refr   enab   stat
    {"account sync unchanged",       3,   5,    true,  true,  true,  true,  false, true,  true,  SP_RDWR,        false, -9,  -9,   false, false, false, false, false},
    {"account creator back",         5,   3,    true,  true,  true,  false, false, true,  true,  SP_RDWR,        true,  3,   5,    false, false, false, true,  false},
    {"disconnected, account again",  6,   5,    true,  true,  true,  true,  false, true,  true,  SP_RDWR,        true,  3,   5,    false, false, false, false, false},
    {"shared rdonly joins account",  1,   -1,   true,  true,  true,  true,  false, true,  true,  SP_RDONLY,      true,  3,   1,    false, false, true,  false, false},
    {"removed, restore unset",       2,   -1,   false, true,  true,  true,  false, true,  true,  SP_WRONLY,      true,  3,   5,    false, false, false, false, true},
    {"creator was not mine",         3,   1,    true,  true,  true,  false, false, true,  true,  SP_RDWR,        true,  1,   3,    false, false, false, true,  false},
    {"share rdonly to rdwr",         1,   -1,   true,  true,  false, true,  false, true,  true,  SP_RDWR,        true,  3,   -9,   false, true,  false, false, false},
    {"share rdwr to rdonly",         3,   -1,   true,  true,  false, true,  false, true,  true,  SP_RDONLY,      true,  1,   -9,   false, false, false, false, false},
    {"share disconnected",           3,   -1,   true,  true,  false, true,  false, true,  true,  SP_DISCONNECT,  true,  6,   -9,   true,  false, false, false, false},
    {"share 5 vs disconnect",        5,   3,    true,  true,  false, true,  false, true,  true,  SP_DISCONNECT,  false, -9,  -9,   false, false, false, false, false},
    {"share 5 back to rdwr",         5,   3,    true,  true,  false, true,  false, true,  true,  SP_RDWR,        true,  3,   -9,   false, false, false, true,  false},
    {"share 4 vs creator delete",    4,   -1,   true,  true,  false, true,  false, true,  true,  SP_CREATOR_DELETE, false, -9,  -9,   false, false, false, false, false},
    {"share revived by creator",     3,   -1,   false, true,  false, true,  true,  true,  true,  SP_RDWR,        true,  -9,  -9,   false, false, false, false, true},
    {"creator deleted the sync",     3,   5,    true,  true,  true,  true,  false, false, true,  SP_RDWR,        true,  4,   -9,   true,  false, false, false, false},
    {"creator deleted, again",       4,   5,    true,  true,  true,  true,  false, false, true,  SP_RDWR,        false, -9,  -9,   false, false, false, false, false},
    {"relayed delete, account",      3,   5,    true,  false, true,  true,  false, true,  true,  SP_CREATOR_DELETE, true,  4,   -9,   true,  false, false, false, false},
    {"plain relayed delete, shared", 3,   -1,   true,  false, false, true,  false, true,  true,  SP_CREATOR_DELETE, false, -9,  -9,   false, false, false, false, false},
    {"relayed delete, shared, acct", 3,   -1,   true,  false, true,  true,  false, true,  true,  SP_CREATOR_DELETE, true,  4,   -9,   true,  false, false, false, false},
    {"plain relayed delete refused", 3,   5,    true,  false, false, true,  false, true,  true,  SP_CREATOR_DELETE, false, -9,  -9,   false, false, false, false, false},
    {"non-creator without perm",     3,   5,    true,  false, true,  true,  false, true,  false, SP_RDONLY,      false, -9,  -9,   false, false, false, false, false},
};

TEST(SyncPermissionTest, StoredStateByRecordBySender) {
  for (const PermCase& c : kPermCases) {
    // All rows run inside one test, so the trace adds the row's name to any failure; without it a
    // failed expectation would not say which row broke.
    SCOPED_TRACE(c.name);
    // A fresh input per row keeps values from one row out of the next; each field the row
    // describes is copied in below.
    SyncPermInput in;
    in.stored_perm = c.perm;
    in.stored_restore = c.restore;
    in.stored_is_normal = c.stored_normal;
    in.sender_is_creator = c.creator;
    in.sender_is_mine = c.mine;
    in.was_mine = c.was_mine;
    in.from_share = c.from_share;
    in.record_is_normal = c.rec_normal;
    in.record_has_perm = c.has_perm;
    in.record_perm = c.rec_perm;
    SyncPermOutcome out = DecideSyncPermUpdate(in);
    EXPECT_EQ(c.changed, out.changed);
    // The -9 marker is checked against the write flag, and the value is compared only when a write
    // is expected; a value in the outcome whose write flag is false is not checked.
    EXPECT_EQ(c.new_perm != -9, out.write_perm);
    if (c.new_perm != -9) {
      EXPECT_EQ(c.new_perm, out.perm);
    }
    EXPECT_EQ(c.new_restore != -9, out.write_restore);
    if (c.new_restore != -9) {
      EXPECT_EQ(c.new_restore, out.restore);
    }
    EXPECT_EQ(c.disconnect, out.disconnect);
    EXPECT_EQ(c.refresh_if_writable, out.refresh_if_writable);
    EXPECT_EQ(c.refresh, out.refresh);
    EXPECT_EQ(c.enable, out.enable_local_trees);
    EXPECT_EQ(c.status_normal, out.set_status_normal);
  }
}

}  // namespace
}  // namespace qn
