// A data store started the way the kernel starts it, in a private directory
// under /tmp, with recording stand-ins for the change monitor, the kernel's
// requests and the transfer server.
#ifndef QN_TESTS_UTILS_TREE_FIXTURE_H_
#define QN_TESTS_UTILS_TREE_FIXTURE_H_

#include <stdio.h>
#include <stdlib.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "kernel/database/ContentFramework.h"
#include "kernel/database/ContentResolver.h"
#include "kernel/database/ContentUris.h"
#include "kernel/database/ContentValues.h"
#include "kernel/database/PlainConfig.h"
#include "kernel/platform/OsFileSystem.h"
#include "kernel/platform/OsPlatform.h"
#include "kernel/utils/Abort.h"
#include "kernel/utils/AbortRegistry.h"
#include "kernel/utils/Config.h"
#include "kernel/utils/StringUtils.h"
#include "kernel/utils/Sync.h"
#include "kernel/utils/SyncList.h"
#include "kernel/utils/TableCodes.h"
#include "kernel/utils/TreeHooks.h"
#include "platform/TempDir.h"

namespace qn {
namespace test {

// Creates or truncates |path| and writes one byte. ASSERT_NE in a void function returns only from
// this helper, so the calling test keeps running after a failed open.
inline void WriteFileForTest(const std::string& path) {
  FILE* file = fopen(path.c_str(), "w");
  ASSERT_NE(nullptr, file) << path;
  fputs("x", file);
  fclose(file);
}

// Stands in for the change monitor. It records every root passed to it, in call order, and answers
// with the result the test configured.
class RecordingWatcher : public ITreeWatcher {
 public:
  err_t AddWatch(const std::string& root) override {
    std::lock_guard<std::mutex> lock(mutex);
    added.push_back(root);
    // A root in |refused| is still recorded, and it gets ERR_MONITOR whatever add_result holds.
    return refused.count(root) > 0 ? ERR_MONITOR : add_result;
  }
  err_t DelWatch(const std::string& root) override {
    std::lock_guard<std::mutex> lock(mutex);
    removed.push_back(root);
    return del_result;
  }

  // Taken by each recording call, so calls from other threads append safely.
  std::mutex mutex;
  // The result AddWatch gives to every root that is not in |refused|.
  err_t add_result = ERR_SUCCESS;
  err_t del_result = ERR_SUCCESS;
  std::set<std::string> refused;  // roots AddWatch refuses with ERR_MONITOR
  std::vector<std::string> added;
  std::vector<std::string> removed;
};

// Stands in for the kernel's requests. It keeps each request's ids in call order, so a test can
// compare whole sequences.
class RecordingIssuer : public ISyncIssuer {
 public:
  void IssueSync(int local_tree_id, int remote_tree_id) override {
    std::lock_guard<std::mutex> lock(mutex);
    syncs.emplace_back(local_tree_id, remote_tree_id);
  }
  void IssueSyncWithLocalTree(int sync_id, int tree_id) override {
    std::lock_guard<std::mutex> lock(mutex);
    local_tree_syncs.emplace_back(sync_id, tree_id);
  }
  void IssueRefresh(int tree_id) override {
    std::lock_guard<std::mutex> lock(mutex);
    refreshes.push_back(tree_id);
  }
  void IssuePushDeviceMeta(int device_id) override {
    std::lock_guard<std::mutex> lock(mutex);
    device_meta_pushes.push_back(device_id);
  }
  // Lets a test drop what setup caused and check only the requests that come after.
  void Clear() {
    std::lock_guard<std::mutex> lock(mutex);
    syncs.clear();
    local_tree_syncs.clear();
    refreshes.clear();
    device_meta_pushes.clear();
  }

  std::mutex mutex;
  // Pairs of (local_tree_id, remote_tree_id) from IssueSync.
  std::vector<std::pair<int, int>> syncs;
  // Pairs of (sync_id, tree_id); a change of a tree's files shows up here as {sync id, tree id}.
  std::vector<std::pair<int, int>> local_tree_syncs;
  std::vector<int> refreshes;
  std::vector<int> device_meta_pushes;
};

// Records the id of each tree whose tasks were cancelled, in call order.
class RecordingCanceller : public ITreeTaskCanceller {
 public:
  void CancelTasksOfTree(int tree_id) override {
    std::lock_guard<std::mutex> lock(mutex);
    cancelled.push_back(tree_id);
  }
  std::mutex mutex;
  std::vector<int> cancelled;
};

// Base fixture for tree tests. Each test gets a fresh home directory and a started store with the
// three recorders installed as hooks.
class TreeStoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A new directory for each test, so no database or file is left over from another test.
    temp_ = std::make_unique<test::TempDir>();
    // A fatal failure in SetUp skips the test body, since there is no home to work in.
    ASSERT_FALSE(temp_->path().empty());
    home_ = temp_->path();
    // No machine tokens are passed to the framework here.
    StartStore({});
    SetTreeWatcher(&watcher_);
    SetSyncIssuer(&issuer_);
    SetTreeTaskCanceller(&canceller_);
  }

  void TearDown() override {
    // The store stops before the hooks are cleared, so hook calls made during shutdown still land
    // in the recorders. The directory is removed last, after the databases are closed.
    StopStore();
    SetTreeWatcher(nullptr);
    SetSyncIssuer(nullptr);
    SetTreeTaskCanceller(nullptr);
    Config::set_backup_root("");
    temp_.reset();
  }

  // Opens the databases as the kernel's start does.
  void StartStore(const std::vector<std::string>& machine_tokens) {
    // The home is set before database_dir() is read. PlainConfig is reset before Initialize, so
    // StartStore can run again after StopStore within one test.
    Config::SetHomeDir(home_);
    PlainConfig::Reset();
    ASSERT_EQ(ERR_SUCCESS, PlainConfig::Initialize(home_));
    ASSERT_EQ(ERR_SUCCESS, StartupContentFramework(Config::database_dir(), machine_tokens));
  }

  void StopStore() {
    // Stops in reverse of the start: aborts, then sync lists, then the content framework, then the
    // plain config.
    AbortUninit();
    ClearAllSyncLists();
    ShutdownContentFramework();
    PlainConfig::Reset();
  }

  // A new directory under the test's home.
  std::string MakeDir(const std::string& name) {
    // The path is returned even when creation fails; the failure is only recorded, and the test
    // goes on.
    std::string path = home_ + "/" + name;
    EXPECT_EQ(0, OsCreateDirectory(path, false)) << path;
    return path;
  }

  // The id is returned even if Create failed, with the failure recorded.
  int NewSync(const std::string& name) {
    NormalSync sync;
    EXPECT_EQ(ERR_SUCCESS, sync.Create(name));
    return sync.id();
  }

  int InsertDevice(const std::string& name, bool online) {
    // The counter is shared by all tests in the process and never reset, so each call gets a
    // distinct uuid, such as ...-000000000001 and then ...-000000000002.
    static int next = 0;
    std::string uuid = StringPrintf("00000000-0000-0000-0000-%012d", ++next);
    ContentValues values;
    values.PutString("uuid", uuid, true);
    values.PutString("name", name, true);
    values.PutInt("route_port", 9527);
    values.PutInt("data_port", 9526);
    // Status 1 marks the device online, and 2 marks it offline.
    values.PutInt("status", online ? 1 : 2);
    values.PutInt("type", kPlatformLinux);
    values.PutBool("is_mine", true);
    // The insert's result serves as the new device's id.
    return GetContentResolver()->Insert(kDeviceUri, values, kConflictNone);
  }

  // A Tree row written directly (a tree of another device, or a row in a
  // given state).
  int InsertTreeRow(int sync_id, int device_id, const std::string& uuid, const std::string& root,
                    int status = TableTree::STATUS_NORMAL, bool enabled = true,
                    int backup_type = TableTree::BACKUP_TYPE_NONE) {
    // Every column is given explicitly, so a test can make rows that Tree's own creation would
    // never write.
    ContentValues values;
    values.PutString("uuid", uuid, true);
    values.PutString("root", root, true);
    values.PutInt("device_id", device_id);
    values.PutInt("sync_id", sync_id);
    values.PutInt("status", status);
    values.PutInt64("last_find", -1);
    values.PutInt("backup_type", backup_type);
    values.PutBool("is_enabled", enabled);
    return GetContentResolver()->Insert(kTreeUri, values, kConflictNone);
  }

  // A row of a tree's File table; the insert's result.
  int InsertFileRow(const std::string& tree_uuid, const std::string& path, int status = 1,
                    const char* alias = nullptr) {
    // A one-byte-free file row: type 1, usn 1, length 0 and mtime 0.
    ContentValues row = FileRow(path, 1, 1, 0, 0, status);
    if (alias != nullptr) row.PutString("alias", alias, true);
    // Returns the insert result rather than asserting, so callers decide whether a failure is
    // fatal.
    return GetContentResolver()->Insert(GenTreeProviderFileUri(tree_uuid), row, kConflictNone);
  }

  // A File row of a given usn, type (1 file, 2 folder), length and status.
  void InsertFileRowOf(const std::string& tree_uuid, const std::string& path, int64_t usn,
                       int type, int64_t length, int status = 1) {
    ContentValues row = FileRow(path, usn, type, length, 1000, status);
    // A failure ends only this helper; the caller's test body continues.
    ASSERT_GT(GetContentResolver()->Insert(GenTreeProviderFileUri(tree_uuid), row, kConflictNone),
              0)
        << path;
  }

  // The full set of File columns an insert gets. local_vclock is 1, and the permission attributes
  // are octal 0644.
  static ContentValues FileRow(const std::string& path, int64_t usn, int type, int64_t length,
                               int64_t mtime, int status) {
    ContentValues row;
    row.PutInt("type", type);
    row.PutInt("status", status);
    row.PutInt64("mtime", mtime);
    row.PutInt64("length", length);
    row.PutInt64("usn", usn);
    row.PutString("sha1", "", false);
    row.PutInt("unix_attr", 0644);
    row.PutInt("android_attr", 0644);
    row.PutInt("win_attr", 0);
    row.PutInt("local_vclock", 1);
    row.PutString("path", path, true);
    return row;
  }

  // Reads the row's status column, or -1 when no row has the id.
  int TreeStatus(int tree_id) {
    return GetContentResolver()->QueryInt(kTreeUri, "status", -1, "%s = %d", "id", tree_id);
  }

  std::unique_ptr<test::TempDir> temp_;  // a new one for each test
  std::string home_;
  RecordingWatcher watcher_;
  RecordingIssuer issuer_;
  RecordingCanceller canceller_;
};

}  // namespace test
}  // namespace qn

#endif  // QN_TESTS_UTILS_TREE_FIXTURE_H_
