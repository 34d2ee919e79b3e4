// The resolver and the providers behind it: routing, typed queries,
// observers, single writes, bulk inserts, batches and provider lifetime.
#include "kernel/database/ContentResolver.h"

#include <sqlite3.h>
#include <stdlib.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "database/RawDatabase.h"
#include "kernel/database/ContentProvider.h"
#include "kernel/database/ContentUris.h"
#include "kernel/database/HistoryProvider.h"
#include "kernel/database/TreeProvider.h"
#include "kernel/platform/OsFileSystem.h"
#include "libevent/LogCapture.h"
#include "platform/TempDir.h"

namespace qn {
namespace {

// The tree whose provider SetUp registers; its database file is this uuid plus ".db" inside the
// test's temp dir.
const char kUuid[] = "3e7b1d22-aaaa-4bbb-8ccc-0123456789ab";
const char kOtherUuid[] = "3e7b1d22-aaaa-4bbb-8ccc-0123456789ac";

// Counts every change it is told of and keeps the thread of the last call, so a test can check
// that notifications run on the writing thread.
class CountingObserver : public ContentObserver {
 public:
  void* GetChangeContext() override { return nullptr; }
  void OnHandleChange(void*) override {
    ++changes;
    thread = std::this_thread::get_id();
  }
  int changes = 0;
  std::thread::id thread;
};

// The columns of a File row that may not be NULL.
void FillFileRow(ContentValues* values, const std::string& path, int64_t usn) {
  values->PutInt("type", 1);
  values->PutInt("status", 1);
  values->PutInt64("mtime", 1000);
  values->PutInt64("length", 10);
  // Only path and usn vary between rows; the insert tests rely on path being unique, since a
  // second row with the same path fails or is ignored.
  values->PutInt64("usn", usn);
  values->PutString("sha1", "da39a3ee5e6b4b0d3255bfef95601890afd80709", false);
  values->PutInt("unix_attr", 0644);
  values->PutInt("android_attr", 0);
  values->PutInt("win_attr", 0);
  values->PutInt("local_vclock", 1);
  values->PutString("path", path, true);
}

// Each test gets a fresh temp dir and a tree provider on the process-wide resolver; TearDown's
// Cleanup drops the providers so the next test can register the same authority again.
class ResolverTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The resolver takes the provider once AddProvider succeeds, so it is never deleted here.
    TreeProvider* tree = new TreeProvider(kUuid);
    ASSERT_EQ(ERR_SUCCESS, tree->OnCreate(dir_.path().c_str(), nullptr));
    ASSERT_TRUE(resolver_->AddProvider(tree));
    file_uri_ = GenTreeProviderFileUri(kUuid);
    authority_ = GenTreeProviderAuthority(kUuid);
  }
  void TearDown() override {
    resolver_->Cleanup();
    // The busy retry limit is global; restoring it keeps the 100 ms limit set by the failed-commit
    // test from reaching later tests.
    XSQLite::SetBusyRetryLimitMs(XSQLite::kDefaultBusyRetryLimitMs);
  }

  std::string TreePath() const { return dir_ / (std::string(kUuid) + ".db"); }

  // Returns what the resolver's Insert gives: the new row id (1 for the first row), 0 when the row
  // is ignored, -1 on failure.
  int InsertFile(const std::string& path, int conflict = kConflictNone) {
    ContentValues values;
    FillFileRow(&values, path, 1);
    return resolver_->Insert(file_uri_, values, conflict);
  }

  int CountFiles() {
    // The -1 default is what comes back when no provider answers, so a missing authority reads -1
    // rather than 0.
    return resolver_->QueryInt(file_uri_, "COUNT(*)", -1, nullptr);
  }

  // After a dropped provider of the tree has gone with its file: a provider
  // opened now is taken, on a new, empty file that holds what is written.
  void ExpectComesBackOnAFreshFile() {
    std::unique_ptr<TreeProvider> fresh(new TreeProvider(kUuid));
    ASSERT_EQ(ERR_SUCCESS, fresh->OnCreate(dir_.path().c_str(), nullptr));
    // release() hands the provider to the resolver, which owns it from then on.
    ASSERT_TRUE(resolver_->AddProvider(fresh.release()));
    EXPECT_EQ(0, CountFiles());
    EXPECT_EQ(1, InsertFile("/c"));
    EXPECT_TRUE(OsFileExists(TreePath()));
  }

  test::TempDir dir_;
  // Declared after dir_, so the temp dir exists before the resolver is used; file_uri_ starts as
  // kTreeUri only until SetUp replaces it.
  ContentResolver* resolver_ = GetContentResolver();
  Uri file_uri_ = kTreeUri;
  std::string authority_;
};


// Every entry point answers an unknown authority with its empty value: a cursor with no rows
// rather than null, -1 counts, false, the caller's default, a null copy. The batch list keeps its
// one operation, and DelProvider still reports true.
TEST_F(ResolverTest, UnknownAuthorityGivesEmptyResults) {
  Uri unknown(kContentScheme, "NoSuchProvider", "/File");
  const char* projection[] = {"id"};
  std::unique_ptr<ICursor2> cursor(resolver_->Query(unknown, projection, 1, nullptr));
  EXPECT_FALSE(cursor->MoveToNext());
  ContentValues values;
  values.PutInt("id", 1);
  EXPECT_EQ(-1, resolver_->Insert(unknown, values, 0));
  EXPECT_EQ(-1, resolver_->Update(unknown, values, nullptr));
  EXPECT_EQ(-1, resolver_->Delete(unknown, nullptr));
  const ContentValues* rows[] = {&values};
  EXPECT_EQ(-1, resolver_->BulkInsert(unknown, rows, 1, 0));
  OperationList list;
  list.NewInsert(unknown, 0);
  EXPECT_EQ(-1, resolver_->ApplyBatch("NoSuchProvider", list));
  EXPECT_EQ(1, list.GetCount());
  CountingObserver observer;
  EXPECT_FALSE(resolver_->RegisterContentObserver(unknown, false, &observer));
  EXPECT_FALSE(resolver_->NotifyChange(unknown, nullptr));
  EXPECT_EQ(42, resolver_->QueryInt(unknown, "id", 42, nullptr));
  EXPECT_EQ(43, resolver_->QueryInt64(unknown, "id", 43, nullptr));
  std::string out = "kept";
  EXPECT_FALSE(resolver_->QueryString(unknown, "id", &out, nullptr));
  EXPECT_EQ("kept", out);
  EXPECT_EQ(nullptr, resolver_->QueryStringCopy(unknown, "id", nullptr));
  EXPECT_TRUE(resolver_->DelProvider("NoSuchProvider", true));
}

TEST_F(ResolverTest, SecondProviderOfAnAuthorityIsRefused) {
  InsertFile("/a");
  TreeProvider* second = new TreeProvider(kUuid);
  test::TempDir other;
  ASSERT_EQ(ERR_SUCCESS, second->OnCreate(other.path().c_str(), nullptr));
  // A refused provider stays with the caller, hence the delete; the count of 1 shows the first
  // provider still serves the authority.
  EXPECT_FALSE(resolver_->AddProvider(second));
  delete second;
  EXPECT_EQ(1, CountFiles());  // still the first provider
}

TEST_F(ResolverTest, TypedQueries) {
  // With no rows yet, the selection "id = 99" matches nothing and the default -7 comes back.
  EXPECT_EQ(-7, resolver_->QueryInt(file_uri_, "usn", -7, "%s = %d", "id", 99));
  for (const char* path : {"/a", "/b", "/c"}) InsertFile(path);
  // "id > 0" matches all three rows and QueryInt gives the first one's id.
  EXPECT_EQ(1, resolver_->QueryInt(file_uri_, "id", -7, "%s > %d", "id", 0));
  EXPECT_EQ(3, resolver_->QueryInt64(file_uri_, "MAX(id)", -7, nullptr));
  std::string out = "kept";
  EXPECT_FALSE(resolver_->QueryString(file_uri_, "path", &out, "%s = %d", "id", 99));
  EXPECT_EQ("kept", out);
  // The ? is bound to "/b", the second row inserted, so it has id 2.
  Selection by_path("%s = ?", "path");
  by_path.BindString("/b");
  EXPECT_TRUE(resolver_->QueryStringWithSelection(file_uri_, "path", &out, &by_path));
  EXPECT_EQ("/b", out);
  EXPECT_EQ(2, resolver_->QueryIntWithSelection(file_uri_, "id", 0, &by_path));
  // The copy is heap memory owned by the caller and released with free.
  char* copy = resolver_->QueryStringCopyWithSelection(file_uri_, "sha1", &by_path);
  ASSERT_NE(nullptr, copy);
  EXPECT_STREQ("da39a3ee5e6b4b0d3255bfef95601890afd80709", copy);
  free(copy);
  // A NULL value: no text.
  EXPECT_EQ(nullptr, resolver_->QueryStringCopy(file_uri_, "alias", "%s = %d", "id", 1));
  EXPECT_FALSE(resolver_->QueryString(file_uri_, "alias", &out, "%s = %d", "id", 1));
}

// An exact observer on the File URI: only writes that change rows reach it, on the writer's
// thread.
TEST_F(ResolverTest, SingleWritesNotifyOnlyWhenRowsChanged) {
  CountingObserver observer;
  ASSERT_TRUE(resolver_->RegisterContentObserver(file_uri_, false, &observer));
  LogCapture log;

  EXPECT_EQ(1, InsertFile("/a"));
  EXPECT_EQ(1, observer.changes);
  EXPECT_EQ(observer.thread, std::this_thread::get_id());

  // An ignored duplicate returns 0 and tells nobody; without conflict handling the same duplicate
  // fails on the unique path with -1.
  EXPECT_EQ(0, InsertFile("/a", kConflictIgnore));  // ignored: no row id, no news
  EXPECT_EQ(-1, InsertFile("/a", kConflictNone));   // constraint
  EXPECT_EQ(1, observer.changes);

  ContentValues values;
  values.PutInt64("usn", 5);
  Selection none("%s = ?", "path");
  none.BindString("/missing");
  // Update and delete that match no row return 0 and send no notification, whether the selection
  // is bound or formatted.
  EXPECT_EQ(0, resolver_->UpdateWithSelection(file_uri_, values, &none));
  EXPECT_EQ(0, resolver_->DeleteWithSelection(file_uri_, &none));
  EXPECT_EQ(0, resolver_->Update(file_uri_, values, "%s = %d", "id", 99));
  EXPECT_EQ(1, observer.changes);

  EXPECT_EQ(1, resolver_->Update(file_uri_, values, "%s = %d", "id", 1));
  EXPECT_EQ(2, observer.changes);
  // A null selection deletes every row; only "/a" is left, so the count is 1.
  EXPECT_EQ(1, resolver_->Delete(file_uri_, nullptr));
  EXPECT_EQ(3, observer.changes);
  EXPECT_TRUE(resolver_->UnregisterContentObserver(file_uri_, &observer));
  InsertFile("/b");
  EXPECT_EQ(3, observer.changes);
}

// Root "/" with descendants hears all three URIs; "exact" hears only "/File"; "below" hears
// "/File" and "/File/part". "twice" is registered two times and hears a single notify twice.
TEST_F(ResolverTest, ExactAndDescendantObservers) {
  Uri root(kContentScheme, authority_.c_str(), "/");
  Uri file_x(kContentScheme, authority_.c_str(), "/FileX");
  Uri file_child(kContentScheme, authority_.c_str(), "/File/part");
  CountingObserver all, exact, below, twice;
  ASSERT_TRUE(resolver_->RegisterContentObserver(root, true, &all));
  ASSERT_TRUE(resolver_->RegisterContentObserver(file_uri_, false, &exact));
  ASSERT_TRUE(resolver_->RegisterContentObserver(file_uri_, true, &below));
  ASSERT_TRUE(resolver_->RegisterContentObserver(file_uri_, false, &twice));
  ASSERT_TRUE(resolver_->RegisterContentObserver(file_uri_, false, &twice));

  EXPECT_TRUE(resolver_->NotifyChange(file_uri_, nullptr));
  EXPECT_TRUE(resolver_->NotifyChange(file_x, nullptr));
  EXPECT_TRUE(resolver_->NotifyChange(file_child, nullptr));
  EXPECT_EQ(3, all.changes);
  EXPECT_EQ(1, exact.changes);
  EXPECT_EQ(2, below.changes);  // "/File" covers "/File/part", not "/FileX"
  EXPECT_EQ(2, twice.changes);

  resolver_->UnregisterContentObserver(file_uri_, &twice);
  resolver_->UnregisterContentObserver(file_uri_, &below);
  // One unregister removes both registrations of "twice", since it stays at 2 while "exact" goes
  // to 2.
  resolver_->NotifyChange(file_uri_, nullptr);
  EXPECT_EQ(2, twice.changes);
  EXPECT_EQ(2, below.changes);
  EXPECT_EQ(2, exact.changes);
}

// A condition that returns false skips its operation, and that operation's post-process is not
// run.
class Refuse : public OperationCondition {
 public:
  bool Evaluate(ContentOperation*) override { return false; }
};

class CountPostProcess : public OperationPostProcess {
 public:
  explicit CountPostProcess(int* calls) : calls_(calls) {}
  // The counter is owned by the caller and must outlive the operation list.
  void PostProcess() override { ++*calls_; }

 private:
  int* calls_;
};

// Stamps the operation's values like the scanner's conditions do.
class StampUsn : public OperationCondition {
 public:
  // A condition runs before its operation and may change the values, so the stored row gets usn
  // 77.
  bool Evaluate(ContentOperation* operation) override {
    operation->GetContentValues()->PutInt64("usn", 77);
    return true;
  }
};

// A batch returns the sum of rows it changed and notifies each URI it touched once after it ends.
TEST_F(ResolverTest, BatchCountsAndNotifiesEachUriOnce) {
  CountingObserver observer;
  resolver_->RegisterContentObserver(file_uri_, false, &observer);
  LogCapture log;
  {
    OperationList list;
    for (int i = 0; i < 500; ++i) {
      FillFileRow(list.NewInsert(file_uri_, kConflictNone)->GetContentValues(),
               "/f" + std::to_string(i), i);
    }
    EXPECT_EQ(500, resolver_->ApplyBatch(authority_, list));
    EXPECT_EQ(1, observer.changes);
    EXPECT_EQ(500, list.GetCount());  // the list keeps its operations
  }
  {
    OperationList list;
    list.NewUpdate(file_uri_, "%s = %d", "id", 9999)->GetContentValues()->PutInt("status", 2);
    FillFileRow(list.NewInsert(file_uri_, kConflictNone)->GetContentValues(), "/new", 1);
    // The update matches no row and adds 0, the insert adds 1; since a row changed, one more
    // notification follows.
    EXPECT_EQ(1, resolver_->ApplyBatch(authority_, list));
    EXPECT_EQ(2, observer.changes);
  }
  {
    // A refused operation, a constraint failure and an ignored insert count
    // nothing; the operations around them are applied.
    int post_calls = 0;
    OperationList list;
    ContentOperation* refused = list.NewDelete(file_uri_, nullptr);
    refused->SetCondition(std::make_unique<Refuse>());
    refused->SetPostProcess(std::make_unique<CountPostProcess>(&post_calls));
    // The first "/x1" is inserted, the second fails on the unique path, the third is ignored; with
    // "/x2" that makes 2 and 500 + 1 + 2 = 503 files.
    FillFileRow(list.NewInsert(file_uri_, kConflictNone)->GetContentValues(), "/x1", 1);
    FillFileRow(list.NewInsert(file_uri_, kConflictNone)->GetContentValues(), "/x1", 1);
    FillFileRow(list.NewInsert(file_uri_, kConflictIgnore)->GetContentValues(), "/x1", 1);
    ContentOperation* stamped = list.NewInsert(file_uri_, kConflictNone);
    // Every non-null column but usn is set here; the insert succeeds only because StampUsn adds
    // usn before it runs.
    ContentValues* values = stamped->GetContentValues();
    for (const char* key : {"type", "status", "mtime", "length", "sha1", "unix_attr",
                            "android_attr", "win_attr", "local_vclock"}) {
      values->PutInt(key, 0);
    }
    values->PutString("path", "/x2", false);
    stamped->SetCondition(std::make_unique<StampUsn>());
    stamped->SetPostProcess(std::make_unique<CountPostProcess>(&post_calls));
    EXPECT_EQ(2, resolver_->ApplyBatch(authority_, list));
    // Only the stamped insert's post-process ran; the refused delete's did not.
    EXPECT_EQ(1, post_calls);
    EXPECT_EQ(3, observer.changes);
    EXPECT_EQ(503, CountFiles());
    Selection x2("%s = ?", "path");
    x2.BindString("/x2");
    EXPECT_EQ(77, resolver_->QueryIntWithSelection(file_uri_, "usn", 0, &x2));
  }
  {
    OperationList empty;
    // An empty list changes nothing, returns 0 and notifies nobody.
    EXPECT_EQ(0, resolver_->ApplyBatch(authority_, empty));
    EXPECT_EQ(3, observer.changes);
  }
  resolver_->UnregisterContentObserver(file_uri_, &observer);
}

// Writes a row through the resolver from inside the batch, and records
// what the observer had heard by then.
class WriteThrough : public OperationCondition {
 public:
  WriteThrough(const Uri& uri, const CountingObserver* observer)
      : uri_(uri), observer_(observer) {}
  bool Evaluate(ContentOperation* operation) override {
    ContentValues row;
    FillFileRow(&row, "/from-condition-" + std::to_string(++calls), 3);
    const ContentValues* rows[] = {&row};
    bulk_written = GetContentResolver()->BulkInsert(uri_, rows, 1, kConflictNone);
    ContentValues single;
    FillFileRow(&single, "/single-" + std::to_string(calls), 3);
    single_written = GetContentResolver()->Insert(uri_, single, kConflictNone);
    heard_inside = observer_->changes;
    // Sets gid on the batch's own row, which shows up when that row is read back.
    operation->GetContentValues()->PutInt("gid", 12);
    return true;
  }
  int calls = 0;
  int bulk_written = -2;
  int single_written = -2;
  int heard_inside = -1;

 private:
  Uri uri_;
  const CountingObserver* observer_;
};

// Three files follow: "/main" plus the bulk and single rows the condition wrote. heard_inside of 0
// shows the nested writes' notifications wait for the commit, and only one arrives in all.
TEST_F(ResolverTest, ConditionMayChangeValuesAndWriteTheSameProvider) {
  CountingObserver observer;
  resolver_->RegisterContentObserver(file_uri_, false, &observer);
  WriteThrough condition(file_uri_, &observer);
  OperationList list;
  ContentOperation* insert = list.NewInsert(file_uri_, kConflictNone);
  FillFileRow(insert->GetContentValues(), "/main", 1);
  insert->SetBorrowedCondition(&condition);
  EXPECT_EQ(1, resolver_->ApplyBatch(authority_, list));
  EXPECT_EQ(1, condition.bulk_written);
  EXPECT_GT(condition.single_written, 0);
  // Told once, after the commit, of the batch and of what its condition wrote.
  EXPECT_EQ(0, condition.heard_inside);
  EXPECT_EQ(1, observer.changes);
  EXPECT_EQ(3, CountFiles());
  Selection main_row("%s = ?", "path");
  main_row.BindString("/main");
  EXPECT_EQ(12, resolver_->QueryIntWithSelection(file_uri_, "gid", 0, &main_row));
  resolver_->UnregisterContentObserver(file_uri_, &observer);
}

TEST_F(ResolverTest, FailedCommitReturnsMinusOneAndNotifiesNobody) {
  InsertFile("/a");
  CountingObserver observer;
  resolver_->RegisterContentObserver(file_uri_, false, &observer);
  // Another connection in the middle of a read keeps the commit from
  // taking the file.
  test::RawDatabase reader(TreePath());
  sqlite3_stmt* read = nullptr;
  ASSERT_EQ(SQLITE_OK, sqlite3_prepare_v2(reader.handle(), "SELECT path FROM File", -1, &read,
                                          nullptr));
  ASSERT_EQ(SQLITE_ROW, sqlite3_step(read));
  XSQLite::SetBusyRetryLimitMs(100);
  LogCapture log;

  OperationList list;
  ContentOperation* insert = list.NewInsert(file_uri_, kConflictNone);
  FillFileRow(insert->GetContentValues(), "/b", 1);
  WriteThrough condition(file_uri_, &observer);
  insert->SetBorrowedCondition(&condition);
  // The condition's insert gets a row id inside the transaction, yet the failed commit makes the
  // batch return -1 and is logged as an error on COMMIT.
  EXPECT_EQ(-1, resolver_->ApplyBatch(authority_, list));
  EXPECT_GT(condition.single_written, 0);
  ContentValues row;
  FillFileRow(&row, "/c", 1);
  const ContentValues* rows[] = {&row};
  // A bulk insert needs the same commit, so it fails the same way while the reader is mid-read.
  EXPECT_EQ(-1, resolver_->BulkInsert(file_uri_, rows, 1, kConflictNone));
  EXPECT_EQ(0, observer.changes);
  EXPECT_TRUE(log.Has(kLogError, "SQL : COMMIT;"));

  sqlite3_finalize(read);
  EXPECT_EQ(1, CountFiles());  // both rolled back, with what the condition wrote
  // With the read finished the same list applies: the condition runs again with new paths, and
  // only the batch's own row is counted.
  EXPECT_EQ(1, resolver_->ApplyBatch(authority_, list));
  EXPECT_EQ(1, observer.changes);
  resolver_->UnregisterContentObserver(file_uri_, &observer);
}

// A row that breaks a constraint is skipped while the rest are kept: 2 of 3. With ignore, all
// three rows already exist, so nothing changes and no notification goes out.
TEST_F(ResolverTest, BulkInsertKeepsTheRowsAroundAFailedOne) {
  CountingObserver observer;
  resolver_->RegisterContentObserver(file_uri_, false, &observer);
  LogCapture log;
  ContentValues first, duplicate, third;
  FillFileRow(&first, "/1", 1);
  FillFileRow(&duplicate, "/1", 1);
  FillFileRow(&third, "/3", 1);
  const ContentValues* rows[] = {&first, &duplicate, &third};
  EXPECT_EQ(2, resolver_->BulkInsert(file_uri_, rows, 3, kConflictNone));
  EXPECT_EQ(1, observer.changes);
  EXPECT_EQ(0, resolver_->BulkInsert(file_uri_, rows, 3, kConflictIgnore));
  EXPECT_EQ(1, observer.changes);
  resolver_->UnregisterContentObserver(file_uri_, &observer);
}

// A dropped provider lives on while a cursor holds it; its authority takes
// no new provider until it has gone with its file.
TEST_F(ResolverTest, DroppedProviderLivesUntilItsLastCursor) {
  InsertFile("/a");
  InsertFile("/b");
  const char* projection[] = {"path"};
  // The cursor holds the provider, so it outlives being dropped from the resolver.
  ICursor2* cursor = resolver_->Query(file_uri_, projection, 1, "%s > %d", "id", 0);
  // The authority goes away at once; with true, the file goes when the provider does, which
  // happens only after the cursor is deleted.
  ASSERT_TRUE(resolver_->DelProvider(authority_, true));
  EXPECT_EQ(-1, InsertFile("/c"));  // the authority is gone
  EXPECT_TRUE(OsFileExists(TreePath()));
  ASSERT_TRUE(cursor->MoveToNext());
  EXPECT_STREQ("/a", cursor->GetString(0));
  ASSERT_TRUE(cursor->MoveToNext());
  EXPECT_STREQ("/b", cursor->GetString(0));
  // Its tree cannot come back while the cursor holds it: the file that a new
  // provider opened would go with the old one.
  std::unique_ptr<TreeProvider> again(new TreeProvider(kUuid));
  ASSERT_EQ(ERR_SUCCESS, again->OnCreate(dir_.path().c_str(), nullptr));
  // A refused provider is not taken by the resolver, so the unique_ptr still frees it.
  EXPECT_FALSE(resolver_->AddProvider(again.get()));
  again.reset();
  // Deleting the last cursor releases the dropped provider, and its file goes with it.
  delete cursor;
  EXPECT_FALSE(OsFileExists(TreePath()));
  // Once it has gone, the tree comes back with a new, empty database.
  ExpectComesBackOnAFreshFile();
}

// A provider opened while the dropped one still held the file, and offered
// only after that one has gone with it, sits on a deleted file: it is
// refused, and the tree comes back on a fresh file.
TEST_F(ResolverTest, ProviderOpenedBeforeTheDroppedOneWentIsRefused) {
  InsertFile("/a");
  const char* projection[] = {"path"};
  ICursor2* cursor = resolver_->Query(file_uri_, projection, 1, "%s > %d", "id", 0);
  ASSERT_TRUE(resolver_->DelProvider(authority_, true));
  std::unique_ptr<TreeProvider> early(new TreeProvider(kUuid));
  ASSERT_EQ(ERR_SUCCESS, early->OnCreate(dir_.path().c_str(), nullptr));
  delete cursor;
  ASSERT_FALSE(OsFileExists(TreePath()));
  LogCapture log;
  // The provider opened while the old file still existed, so once that file is gone it is refused
  // with a warning naming the deleted file.
  EXPECT_FALSE(resolver_->AddProvider(early.get()));
  EXPECT_TRUE(log.Has(kLogWarning, "deleted"));
  early.reset();
  ExpectComesBackOnAFreshFile();
}

// Two threads apply 200-row batches with disjoint paths ("/t0".."/t199" and "/t1000".."/t1199") to
// one provider; neither fails on the other's lock, and all 400 rows land.
TEST_F(ResolverTest, ParallelBatchesOnOneProvider) {
  auto writer = [this](int base, int* result) {
    OperationList list;
    for (int i = 0; i < 200; ++i) {
      FillFileRow(list.NewInsert(file_uri_, kConflictNone)->GetContentValues(),
               "/t" + std::to_string(base + i), i);
    }
    *result = resolver_->ApplyBatch(authority_, list);
  };
  int a = 0, b = 0;
  std::thread first(writer, 0, &a);
  std::thread second(writer, 1000, &b);
  first.join();
  second.join();
  EXPECT_EQ(200, a);
  EXPECT_EQ(200, b);
  EXPECT_EQ(400, CountFiles());
}

TEST(MainProviderTest, ClearKeepsHistoryAndUnknownTablesFail) {
  test::TempDir dir;
  ContentResolver* resolver = GetContentResolver();
  // No fixture here: the main provider gets its own file and key, and the test calls Cleanup
  // itself at the end.
  ContentProvider* main = new ContentProvider();
  ASSERT_EQ(ERR_SUCCESS,
            main->OnCreate((dir / "Mirabel.Secure.db").c_str(), "Mirabel#Secure#DBclear"));
  ASSERT_TRUE(resolver->AddProvider(main));
  ContentValues config;
  config.PutString("name", "username", false);
  config.PutString("value", "someone", false);
  ASSERT_EQ(1, resolver->Insert(kConfigUri, config, kConflictReplace));
  ContentValues history;
  history.PutString("modifier", "me", false);
  history.PutInt("tree_id", 1);
  history.PutInt("backup_type", 0);
  history.PutString("srcpath", "/a", false);
  history.PutInt64("time_stamp", 5);
  history.PutInt("code", 1);
  history.PutInt("error", 0);
  Uri main_history(kContentScheme, kContentProviderAuthority, "/History");
  ASSERT_EQ(1, resolver->Insert(main_history, history, kConflictNone));

  CountingObserver observer;
  resolver->RegisterContentObserver(kContentProviderUri, true, &observer);
  LogCapture log;
  Uri odd(kContentScheme, kContentProviderAuthority, "/NoSuchTable");
  // A path naming no table fails with -1, is logged with that path, and notifies nobody.
  EXPECT_EQ(-1, resolver->Insert(odd, config, kConflictNone));
  EXPECT_TRUE(log.Has(kLogError, "/NoSuchTable"));
  EXPECT_EQ(0, observer.changes);

  // Clear empties the config table but keeps History, and sends no notification.
  EXPECT_EQ(ERR_SUCCESS, resolver->Clear(kContentProviderUri));
  EXPECT_EQ(0, resolver->QueryInt(kConfigUri, "COUNT(*)", -1, nullptr));
  EXPECT_EQ(1, resolver->QueryInt(main_history, "COUNT(*)", -1, nullptr));
  EXPECT_EQ(0, observer.changes);
  EXPECT_EQ(1, resolver->Insert(kConfigUri, config, kConflictReplace));  // re-created
  resolver->UnregisterContentObserver(kContentProviderUri, &observer);
  resolver->Cleanup();
  // A second Cleanup on an already emptied resolver must do no harm.
  resolver->Cleanup();
}

// The schema records its references but the connection does not enforce
// them: device, sync and tree rows stay put when a row they name goes.
TEST(MainProviderTest, DeletedDeviceLeavesTheRowsThatNameIt) {
  test::TempDir dir;
  ContentResolver* resolver = GetContentResolver();
  ContentProvider* main = new ContentProvider();
  ASSERT_EQ(ERR_SUCCESS,
            main->OnCreate((dir / "Mirabel.Secure.db").c_str(), "Mirabel#Secure#DBfkeys"));
  ASSERT_TRUE(resolver->AddProvider(main));
  ContentValues device;
  device.PutInt("id", 7);
  device.PutString("uuid", "d7", false);
  device.PutString("name", "seven", false);
  device.PutInt("route_port", 1);
  device.PutInt("data_port", 2);
  device.PutInt("status", 1);
  device.PutInt("type", 2);
  device.PutInt("is_mine", 1);
  // The given id 7 comes back as the row id.
  ASSERT_EQ(7, resolver->Insert(kDeviceUri, device, kConflictNone));
  ContentValues ip;
  ip.PutInt("device_id", 7);
  ip.PutString("ip", "127.0.0.1", false);
  ip.PutInt("is_ipv6", 0);
  ip.PutInt("earliest_no_response_time", -1);
  ASSERT_GT(resolver->Insert(kDeviceIPUri, ip, kConflictNone), 0);
  ContentValues sync;
  sync.PutString("uuid", "s1", false);
  sync.PutString("name", "one", false);
  sync.PutInt("last_sync", 0);
  sync.PutInt("type", 1);
  sync.PutInt("status", 1);
  sync.PutInt("device_id", 7);
  ASSERT_GT(resolver->Insert(kSyncUri, sync, kConflictNone), 0);
  ContentValues tree;
  tree.PutString("uuid", "t1", false);
  tree.PutInt("device_id", 7);
  tree.PutInt("sync_id", 1);
  tree.PutInt("status", 1);
  tree.PutInt("last_find", 0);
  ASSERT_GT(resolver->Insert(kTreeUri, tree, kConflictNone), 0);

  EXPECT_EQ(1, resolver->Delete(kDeviceUri, "%s = %d", "id", 7));
  // The selection is a plain string with no format arguments.
  EXPECT_EQ(1, resolver->QueryInt(kDeviceIPUri, "COUNT(*)", -1, "device_id = 7"));
  EXPECT_EQ(1, resolver->QueryInt(kSyncUri, "COUNT(*)", -1, "device_id = 7"));
  EXPECT_EQ(1, resolver->QueryInt(kTreeUri, "COUNT(*)", -1, "device_id = 7"));
  // A row may also name a device that was never stored.
  ip.Clear();
  ip.PutInt("device_id", 99);
  ip.PutString("ip", "127.0.0.2", false);
  ip.PutInt("is_ipv6", 0);
  ip.PutInt("earliest_no_response_time", -1);
  EXPECT_GT(resolver->Insert(kDeviceIPUri, ip, kConflictNone), 0);
  resolver->Cleanup();
}

}  // namespace
}  // namespace qn
