// Times 100,000 File rows inserted through ContentResolver::ApplyBatch
// against the same rows inserted with one prepared sqlite3 statement in one
// transaction, both into a fresh tree database, and prints the ratio.
// Target: ApplyBatch within 2 times the plain statement's time.
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <stdio.h>
#include <stdlib.h>

#include <chrono>
#include <string>
#include <vector>

#include "BenchSupport.h"
#include "kernel/database/ContentResolver.h"
#include "kernel/database/ContentUris.h"
#include "kernel/database/OperationList.h"
#include "kernel/database/TreeProvider.h"
#include "kernel/platform/OsFileSystem.h"

namespace {

// Both benchmarks insert this many rows in every iteration. ApplyBatch's return value and the
// plain loop's count of finished steps are checked against it, so a partial insert marks the run
// with an error.
constexpr int kRows = 100000;
// Names the tree whose database both benchmarks write. FreshTreeDatabase builds the file name
// g_dir + "/" + kUuid + ".db" from it, and BM_ApplyBatch derives the provider authority and the
// File URI from the same value.
const char kUuid[] = "5a5a5a5a-1234-4abc-8def-0123456789ab";

// Set by main from MakeBenchDir before any benchmark runs. main returns 1 before running anything
// when it comes back empty.
std::string g_dir;
// Sums over the iterations of each benchmark.
double g_batch_seconds = 0;
// Counts the iterations that reached the timing. main divides each sum by its count only when both
// counts are above zero.
int g_batch_runs = 0;
double g_plain_seconds = 0;
int g_plain_runs = 0;

// The columns that change from row to row. Every other column gets the same constant in FillValues
// and in the bind calls.
struct Row {
  std::string path;
  int64_t mtime;
  int64_t length;
  int64_t usn;
};

// Built once, on the first call, and shared by both benchmarks, so both insert identical data and
// string building never falls inside a timed span. Example: i = 12345 gives path
// "/dir123/file12345.txt", mtime 1700000000012345, length 16441 and usn 12346, and each dirN holds
// 100 files.
const std::vector<Row>& Rows() {
  static std::vector<Row> rows = [] {
    std::vector<Row> out;
    out.reserve(kRows);
    for (int i = 0; i < kRows; ++i) {
      out.push_back({"/dir" + std::to_string(i / 100) + "/file" + std::to_string(i) + ".txt",
                     1700000000000LL + i, 4096 + i, i + 1});
    }
    return out;
  }();
  return rows;
}

// One fixed digest text stored in every row by both benchmarks.
const char kSha1[] = "da39a3ee5e6b4b0d3255bfef95601890afd80709";

// A fresh tree database with the File table, closed again.
std::string FreshTreeDatabase() {
  // Deleting the file first means OnCreate builds a new database, so rows from an earlier
  // iteration never remain.
  std::string file = g_dir + "/" + kUuid + ".db";
  qn::OsDeleteFile(file, false);
  qn::TreeProvider provider(kUuid);
  // Calls abort on failure because there is no benchmark state here to report an error to.
  if (provider.OnCreate(g_dir.c_str(), nullptr) != qn::ERR_SUCCESS) abort();
  (void)provider.Close();  // closing only releases the handle; it cannot fail
  return file;
}

// Sets the same 13 columns with the same values that BM_PlainSqlite binds, so both paths write
// equal rows. Note that 0644 is octal (420).
void FillValues(qn::ContentValues* values, const Row& row) {
  values->PutInt("type", 1);
  values->PutInt("status", 1);
  values->PutInt64("mtime", row.mtime);
  values->PutInt64("length", row.length);
  values->PutInt64("usn", row.usn);
  values->PutString("sha1", kSha1, false);
  values->PutInt("unix_attr", 0644);
  values->PutInt("android_attr", 0);
  values->PutInt("win_attr", 0);
  values->PutInt("local_vclock", 1);
  values->PutString("path", row.path, false);
  values->PutString("modifier", "bench", false);
  values->PutInt64("time_stamp", 1700000000);
}

// Each iteration recreates the database, opens a provider on it, registers the provider with the
// resolver and builds the operation list untimed. Only the ApplyBatch call is timed, and that time
// is reported through SetIterationTime because the benchmark uses manual time.
void BM_ApplyBatch(benchmark::State& state) {
  const std::vector<Row>& rows = Rows();
  const std::string authority = qn::GenTreeProviderAuthority(kUuid);
  const qn::Uri uri = qn::GenTreeProviderFileUri(kUuid);
  for (auto _ : state) {
    FreshTreeDatabase();
    qn::TreeProvider* provider = new qn::TreeProvider(kUuid);
    if (provider->OnCreate(g_dir.c_str(), nullptr) != qn::ERR_SUCCESS ||
        !qn::GetContentResolver()->AddProvider(provider)) {
      state.SkipWithError("cannot open the tree database");
      return;
    }
    qn::OperationList list;
    // Adds one insert operation on the File URI per row, 100,000 in all, before the clock starts.
    for (const Row& row : rows) FillValues(list.NewInsert(uri, 0)->GetContentValues(), row);

    auto start = std::chrono::steady_clock::now();
    int applied = qn::GetContentResolver()->ApplyBatch(authority, list);
    auto end = std::chrono::steady_clock::now();
    // SkipWithError does not stop the rest of this iteration, so its time is still recorded and
    // the provider is still removed.
    if (applied != kRows) state.SkipWithError("ApplyBatch did not insert every row");
    double seconds = std::chrono::duration<double>(end - start).count();
    state.SetIterationTime(seconds);
    g_batch_seconds += seconds;
    ++g_batch_runs;
    // Removes this iteration's provider from the resolver before the next iteration deletes and
    // recreates its database file.
    qn::GetContentResolver()->DelProvider(authority, true);
  }
}

// The reference path is one prepared statement reused for every row. The timed span runs from
// BEGIN to COMMIT, including prepare and finalize; open and close fall outside it.
void BM_PlainSqlite(benchmark::State& state) {
  const std::vector<Row>& rows = Rows();
  for (auto _ : state) {
    std::string file = FreshTreeDatabase();
    sqlite3* db = nullptr;
    if (sqlite3_open(file.c_str(), &db) != SQLITE_OK) {
      state.SkipWithError("cannot open the tree database");
      return;
    }
    auto start = std::chrono::steady_clock::now();
    // Without an explicit transaction, sqlite commits each step on its own.
    sqlite3_exec(db, "BEGIN TRANSACTION;", nullptr, nullptr, nullptr);
    sqlite3_stmt* insert = nullptr;
    sqlite3_prepare_v2(db,
                       "INSERT INTO File (type, status, mtime, length, usn, sha1, unix_attr, "
                       "android_attr, win_attr, local_vclock, path, modifier, time_stamp) "
                       "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?);",
                       -1, &insert, nullptr);
    int inserted = 0;
    for (const Row& row : rows) {
      sqlite3_bind_int(insert, 1, 1);
      sqlite3_bind_int(insert, 2, 1);
      sqlite3_bind_int64(insert, 3, row.mtime);
      sqlite3_bind_int64(insert, 4, row.length);
      sqlite3_bind_int64(insert, 5, row.usn);
      // SQLITE_STATIC holds because kSha1 and the path strings in the static Rows() vector outlive
      // the statement.
      sqlite3_bind_text(insert, 6, kSha1, -1, SQLITE_STATIC);
      sqlite3_bind_int(insert, 7, 0644);
      sqlite3_bind_int(insert, 8, 0);
      sqlite3_bind_int(insert, 9, 0);
      sqlite3_bind_int(insert, 10, 1);
      sqlite3_bind_text(insert, 11, row.path.c_str(), static_cast<int>(row.path.size()),
                        SQLITE_STATIC);
      sqlite3_bind_text(insert, 12, "bench", -1, SQLITE_STATIC);
      sqlite3_bind_int64(insert, 13, 1700000000);
      // Only steps that end with SQLITE_DONE count toward the check against kRows.
      if (sqlite3_step(insert) == SQLITE_DONE) ++inserted;
      // Makes the statement runnable again. The bindings stay, but every one is rebound for the
      // next row anyway.
      sqlite3_reset(insert);
    }
    sqlite3_finalize(insert);
    sqlite3_exec(db, "COMMIT;", nullptr, nullptr, nullptr);
    auto end = std::chrono::steady_clock::now();
    // Closing happens after the end time is taken, so it is not timed.
    sqlite3_close(db);
    if (inserted != kRows) state.SkipWithError("the plain inserts did not insert every row");
    double seconds = std::chrono::duration<double>(end - start).count();
    state.SetIterationTime(seconds);
    g_plain_seconds += seconds;
    ++g_plain_runs;
  }
}

// With UseManualTime the reported time is the SetIterationTime values. Each benchmark runs exactly
// 3 iterations.
BENCHMARK(BM_ApplyBatch)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_PlainSqlite)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

int main(int argc, char** argv) {
  g_dir = bench::MakeBenchDir("apply-batch");
  if (g_dir.empty()) return 1;
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  qn::OsDeleteDirectories(g_dir, true);
  // Needs both counts above zero, which also avoids dividing by zero. The printed ratio is batch
  // over plain; for example, 900 ms against 500 ms prints 1.80.
  if (g_batch_runs > 0 && g_plain_runs > 0) {
    double batch = g_batch_seconds / g_batch_runs;
    double plain = g_plain_seconds / g_plain_runs;
    printf("ApplyBatch %.1f ms, plain sqlite3 %.1f ms (mean of the runs): ratio %.2f "
           "(target <= 2)\n", batch * 1000, plain * 1000, batch / plain);
  }
  return 0;
}
