// A real tree (folder and File table) for applying planned changes, a record
// of a peer's tree, and a recorder of the history entries they write.
#ifndef QN_TESTS_WORKER_SYNC_FILE_FIXTURE_H_
#define QN_TESTS_WORKER_SYNC_FILE_FIXTURE_H_

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "kernel/database/ContentResolver.h"
#include "kernel/database/ContentUris.h"
#include "kernel/database/ContentValues.h"
#include "kernel/database/ICursor2.h"
#include "kernel/database/OperationList.h"
#include "kernel/libevent/IHistoryManager.h"
#include "kernel/platform/FileSha1.h"
#include "kernel/platform/OsFileStat.h"
#include "kernel/platform/OsFileSystem.h"
#include "kernel/platform/OsPath.h"
#include "kernel/utils/FileStat.h"
#include "kernel/utils/Sync.h"
#include "kernel/utils/Tree.h"
#include "kernel/utils/Usn.h"
#include "kernel/worker/SyncFile.h"
#include "platform/TempDir.h"
#include "utils/TreeFixture.h"

namespace qn {
namespace test {

struct HistoryEntry {
  std::string modifier;
  int backup_type;
  int64_t time_stamp;
  std::string path;
  int error;
  int code;
  std::string second_path;
};

class RecordingHistory : public IHistoryManager {
 public:
  err_t Startup(ILibEventBase*) override { return ERR_SUCCESS; }
  err_t Shutdown(ILibEventBase*) override { return ERR_SUCCESS; }
  err_t SetDataSource(std::unique_ptr<IHistoryDataSource>) override { return ERR_SUCCESS; }
  err_t CleanUp() override { return ERR_SUCCESS; }
  err_t QueryHistory(std::vector<HistoryInfo>*, int, int, int) override { return ERR_SUCCESS; }
  err_t AppendHistory(const std::string& modifier, int, int backup_type, int64_t time_stamp,
                      const std::string& path, int error, int code, const char* second,
                      bool) override {
    std::lock_guard<std::mutex> lock(mutex);
    entries.push_back({modifier, backup_type, time_stamp, path, error, code,
                       second != nullptr ? second : ""});
    return ERR_SUCCESS;
  }
  std::mutex mutex;
  std::vector<HistoryEntry> entries;
};

// A Tree row held in memory only.
class MemoryTree : public SyncTree {
 public:
  MemoryTree(const std::string& uuid, const std::string& root, int device_id, int backup_type)
      : backup_type_(backup_type) {
    uuid_ = uuid;
    root_ = root;
    device_id_ = device_id;
  }
  int backup_type() const override { return backup_type_; }

 private:
  int backup_type_;
};

constexpr char kPeerTreeUuid[] = "ffffffff-0000-0000-0000-000000000002";
constexpr int64_t kSourceMtime = 1600000000000;  // ms

inline std::string Sha1Of(const std::string& path) {
  std::string sha1;
  EXPECT_EQ(ERR_SUCCESS, FileSha1(path, &sha1)) << path;
  return sha1;
}

inline int ModeOf(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0 ? static_cast<int>(st.st_mode & 07777) : -1;
}

// The stored permission of a sync, and its last sync time (-2 without a
// normal Sync row).
inline void SetSyncPermission(int sync_id, int permission) {
  ContentValues values;
  values.PutInt("permission", permission);
  EXPECT_EQ(1, GetContentResolver()->Update(kSyncUri, values, "%s = %d", "id", sync_id));
}
inline int64_t SyncLastSyncTime(int sync_id) {
  std::unique_ptr<Sync> sync(Sync::GetById(sync_id));
  return sync ? sync->last_sync() : -2;
}

class SyncFileStoreTest : public TreeStoreTest {
 protected:
  void SetUp() override {
    TreeStoreTest::SetUp();
    sync_id_ = NewSync("work");
    root_ = MakeDir("local");
    data_dir_ = MakeDir("incoming");
    outside_ = MakeDir("outside");
    local_ = CreateLocalTree("11111111-0000-0000-0000-000000000001", root_);
    ASSERT_TRUE(local_);
    int device = InsertDevice("peer", true);
    int remote_id = InsertTreeRow(sync_id_, device, kPeerTreeUuid, "/peer/root");
    remote_.reset(Tree::GetById(remote_id));
    ASSERT_TRUE(remote_);
    uri_ = std::make_unique<Uri>(GenTreeProviderFileUri(local_->uuid()));
    SetSyncFileHistorySink(&history_);
  }

  void TearDown() override {
    SetSyncFileHistorySink(nullptr);
    TreeStoreTest::TearDown();
  }

  std::unique_ptr<Tree> CreateLocalTree(const std::string& uuid, const std::string& root) {
    SyncTree tree;
    tree.set_uuid(uuid);
    EXPECT_EQ(ERR_SUCCESS, tree.Create(sync_id_, root));
    return std::unique_ptr<Tree>(Tree::GetById(tree.id()));
  }

  std::string Local(const std::string& relative) const { return root_ + relative; }

  // Writes |content| at the tree path and a normal row that matches the
  // disk, with |clock|. The row as read back.
  FileStat TrackFile(const std::string& relative, const std::string& content,
                     const std::vector<int32_t>& clock = {3, 1}) {
    WriteText(Local(relative), content);
    return WriteRow(TreeUuid(), relative, clock);
  }
  // The user's edit of |relative|: |content| written there, with a time
  // other than |row_mtime| (the time its row holds). The file system's clock
  // moves in ticks of a few milliseconds, so a file rewritten right after its
  // row was taken may keep the same time; an editor's change never does.
  void EditText(const std::string& relative, const std::string& content, int64_t row_mtime) {
    WriteText(Local(relative), content);
    OsFileStat disk;
    ASSERT_EQ(0, OsStat(Local(relative), &disk));
    if (disk.mtime == row_mtime) {
      ASSERT_EQ(0, OsSetMtime(Local(relative), row_mtime + 1000));
    }
  }
  // A normal row for what is on disk at the path now.
  FileStat TrackExisting(const std::string& relative) {
    return WriteRow(TreeUuid(), relative, {3, 1});
  }
  FileStat TrackDir(const std::string& relative, const std::vector<int32_t>& clock = {3, 1}) {
    EXPECT_EQ(0, OsCreateDirectory(Local(relative), false));
    return WriteRow(TreeUuid(), relative, clock);
  }
  // A removed row (nothing on disk is required).
  FileStat RemovedRow(const std::string& relative, int type,
                      const std::vector<int32_t>& clock = {3, 1}) {
    FileStat stat;
    stat.path = relative;
    stat.type = type;
    stat.status = 2;
    stat.vclock = VClock(clock);
    stat.local_vclock = clock[0];
    return InsertRow(TreeUuid(), stat);
  }

  // The row of |relative| in |tree_uuid|'s File table; id -1 when none.
  FileStat ReadRow(const std::string& relative, const std::string& tree_uuid = "") {
    std::string uuid = tree_uuid.empty() ? local_->uuid() : tree_uuid;
    Selection where("%s = ?", "path");
    where.BindString(relative);
    std::unique_ptr<ICursor2> cursor(GetContentResolver()->QueryWithSelection(
        GenTreeProviderFileUri(uuid), kFileStatFullProjection, kFileStatFullProjectionCount,
        &where, nullptr));
    if (!cursor || !cursor->MoveToNext()) return FileStat();
    return FileStat(cursor.get(), true);
  }

  // A peer's state of |relative|: a normal file with |content|'s SHA-1 and
  // length, or a directory, or removed.
  static FileStat Source(const std::string& relative, int type, int status,
                         const std::string& content = "",
                         const std::vector<int32_t>& clock = {2, 4}) {
    FileStat stat;
    stat.path = relative;
    stat.type = type;
    stat.status = status;
    stat.mtime = kSourceMtime;
    stat.length = type == 1 && status == 1 ? static_cast<int64_t>(content.size()) : 0;
    if (type == 1 && status == 1) {
      TempDir scratch;
      WriteText(scratch / "f", content);
      stat.sha1 = Sha1Of(scratch / "f");
    }
    stat.unix_attr = type == 2 ? 0755 : 0640;
    stat.attr = stat.unix_attr;
    stat.modifier = "peer-device";
    stat.time_stamp = 1234;
    stat.vclock = VClock(clock);
    stat.local_vclock = clock[0];
    return stat;
  }

  // The received contents of |relative| in the data directory.
  void Receive(const std::string& relative, const std::string& content) {
    std::string path = data_dir_ + relative;
    ASSERT_EQ(0, OsCreateDirectory(OsDirName(path), false));
    WriteText(path, content);
  }

  // A change of |mask| from the peer tree into the local tree.
  std::unique_ptr<SyncFile> Plan(int mask, FileStat* target, FileStat* source) {
    std::unique_ptr<SyncFile> change = SyncFile::Create(*local_, *remote_, mask);
    if (!change) return nullptr;
    change->SetLocalStat(target);
    change->SetRemoteStat(source);
    change->SetLocalRoot(local_->root());
    change->SetContentUri(uri_.get());
    return change;
  }

  // Queues |change| (with the data directory when it carries data) and
  // applies the batch: rows written, or -1 when nothing could be queued.
  int Apply(SyncFile* change, const std::string& authority = "") {
    OperationList list;
    std::string data = (change->mask() & 0x40) ? data_dir_ : std::string();
    if (change->AppendOperation(&list, data) != ERR_SUCCESS) return -1;
    return ApplyList(&list, authority);
  }
  int ApplyList(OperationList* list, const std::string& authority = "") {
    return GetContentResolver()->ApplyBatch(
        authority.empty() ? GenTreeProviderAuthority(local_->uuid()) : authority, *list);
  }

  int sync_id_ = -1;
  std::string root_;
  std::string data_dir_;
  std::string outside_;
  std::unique_ptr<Tree> local_;
  std::unique_ptr<Tree> remote_;
  std::unique_ptr<Uri> uri_;
  RecordingHistory history_;

 private:
  const std::string& TreeUuid() const { return local_->uuid(); }

  FileStat WriteRow(const std::string& tree_uuid, const std::string& relative,
                    const std::vector<int32_t>& clock) {
    OsFileStat disk;
    EXPECT_EQ(0, OsStat(Local(relative), &disk)) << relative;
    FileStat stat(disk, root_);
    if (stat.type == 1) stat.sha1 = Sha1Of(Local(relative));
    stat.vclock = VClock(clock);
    stat.local_vclock = clock[0];
    stat.modifier = "this-device";
    return InsertRow(tree_uuid, stat);
  }

  FileStat InsertRow(const std::string& tree_uuid, FileStat stat) {
    stat.usn = NextUsn();
    ContentValues values;
    stat.ToContentValues(&values);
    values.PutString("path", stat.path, true);
    EXPECT_GT(GetContentResolver()->Insert(GenTreeProviderFileUri(tree_uuid), values,
                                           kConflictNone),
              0);
    return ReadRow(stat.path, tree_uuid);
  }
};

}  // namespace test
}  // namespace qn

#endif  // QN_TESTS_WORKER_SYNC_FILE_FIXTURE_H_
