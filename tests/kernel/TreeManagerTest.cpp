/*
 * Tests the text formatters used in status lines and TreeManager's bookkeeping of transfer tasks.
 * OnTaskStart and OnTaskEnd add and remove a task's files and bytes for a tree and a tree pair.
 * The stat objects returned by GetTreeStat, GetTreePairStat and GetTransferList take byte and file
 * events, and OnTimer is called by hand to roll the speeds. Results are read back through
 * QueryTreeStatus, QueryTreePairStatus and QueryTransferList, and log lines through LogCapture.
 */
#include "kernel/TreeManager.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kernel/StatusFormat.h"
#include "kernel/TransferList.h"
#include "kernel/TreePairStat.h"
#include "kernel/TreeStat.h"
#include "kernel/transfer/ITaskMonitor.h"
#include "libevent/LogCapture.h"

namespace qn {
namespace {

// A manager whose timer never ticks by itself (the test calls OnTimer), and
// whose timer starts can be made to fail.
class QuietTreeManager : public TreeManager {
 public:
  // Number of upcoming StartTimer calls that fail; each failure uses up one.
  int failing_starts = 0;
  // How many times the manager asked for a timer, counting failed attempts.
  int starts = 0;

 protected:
  // Returning nullptr is how a failed start reaches the manager, which then keeps timer_running()
  // false.
  std::unique_ptr<OsTimer> StartTimer() override {
    ++starts;
    if (failing_starts > 0) {
      --failing_starts;
      return nullptr;
    }
    // Otherwise a real OsTimer of kStatusTimerMs bound to this manager.
    return std::unique_ptr<OsTimer>(new OsTimer(kStatusTimerMs, this));
  }
};

TEST(StatusFormatTest, Texts) {
  struct SpeedCase {
    double value;
    const char* text;
  } speeds[] = {{0, "0.0B/s"}, {1023, "1023.0B/s"}, {1536, "1.5KB/s"},
                {1048576, "1.0MB/s"}, {1024.0 * 1024 * 1024 * 1024 * 2048, "2048.0TB/s"}};
  // FormatSpeed writes into out and returns the text, so both must match. Units step by 1024 up to
  // TB and stop there: 1536 gives 1.5KB/s, and 2048 TB stays 2048.0TB/s.
  for (const SpeedCase& c : speeds) {
    std::string out;
    EXPECT_STREQ(c.text, FormatSpeed(c.value, &out)) << c.value;
    EXPECT_EQ(c.text, out);
  }
  struct SizeCase {
    int64_t value;
    const char* text;
  } sizes[] = {{-5, "-5"}, {1023, "1023"}, {1024, "1.0K"}, {1048576, "1.0M"},
               {1536LL * 1024 * 1024, "1.5G"}, {1LL << 40, "1.0T"}, {1LL << 50, "1024.0T"}};
  // Sizes below 1024, negatives included, are plain integers; larger ones get one decimal and a
  // unit letter, with T the largest, so 2^50 reads 1024.0T. A null output still returns the text.
  for (const SizeCase& c : sizes) EXPECT_STREQ(c.text, FormatSize(c.value, nullptr)) << c.value;
  struct DurationCase {
    int value;
    const char* text;
  } durations[] = {{0, "0s"}, {59, "59s"}, {60, "1m0s"}, {3599, "59m59s"}, {3600, "1h0m"},
                   {86399, "23h59m"}, {90000, "1d1h"}};
  // At most two units are kept: 3599 is 59m59s, 86399 drops its seconds to 23h59m, and 90000 =
  // 86400 + 3600 gives 1d1h.
  for (const DurationCase& c : durations) {
    EXPECT_STREQ(c.text, FormatDuration(c.value, nullptr)) << c.value;
  }
  // A negative duration leaves the given string as it was and returns its text.
  std::string kept = "kept";
  EXPECT_STREQ("kept", FormatDuration(-1, &kept));
}

TEST(TreeManagerTest, TreeStatusSumsAndTransferringCountsRunningTasks) {
  QuietTreeManager manager;
  // The arguments are tree, other tree of the pair, direction, files, bytes and task id; tree 1
  // gets one upload, tree 2 one upload and one download.
  manager.OnTaskStart(1, 10, kTransferDirectionUpload, 3, 300, 100);
  manager.OnTaskStart(2, 20, kTransferDirectionUpload, 2, 50, 101);
  manager.OnTaskStart(2, 21, kTransferDirectionDownload, 4, 400, 102);
  manager.GetTreeStat(2)->SetIndexingFile("/being/indexed");

  TreeStatus all;
  // Tree -1 asks for the sum over all trees: uploads of 3 + 2 files and 300 + 50 bytes, and a
  // download of 4 files. The indexing file is only given per tree.
  ASSERT_EQ(ERR_SUCCESS, manager.QueryTreeStatus(-1, &all));
  EXPECT_EQ(-1, all.tree_id);
  EXPECT_EQ(5, all.num_file_to_upload);
  EXPECT_EQ(350, all.num_byte_to_upload);
  EXPECT_EQ(4, all.num_file_to_download);
  EXPECT_TRUE(all.is_transferring);
  EXPECT_EQ("", all.indexing_file);

  TreeStatus two;
  ASSERT_EQ(ERR_SUCCESS, manager.QueryTreeStatus(2, &two));
  EXPECT_EQ("/being/indexed", two.indexing_file);
  // One of the tree's two tasks ends: still transferring.
  manager.OnTaskEnd(2, 21, kTransferDirectionDownload, 4, 400, 102);
  ASSERT_EQ(ERR_SUCCESS, manager.QueryTreeStatus(2, &two));
  EXPECT_TRUE(two.is_transferring);
  EXPECT_EQ(0, two.num_file_to_download);
  manager.OnTaskEnd(2, 20, kTransferDirectionUpload, 2, 50, 101);
  ASSERT_EQ(ERR_SUCCESS, manager.QueryTreeStatus(2, &two));
  EXPECT_FALSE(two.is_transferring);

  TreeStatus unknown;
  // The 99 preset by the caller must be cleared: an unknown tree reads back as all zeros with its
  // id filled in.
  unknown.num_file_to_index = 99;
  ASSERT_EQ(ERR_SUCCESS, manager.QueryTreeStatus(77, &unknown));
  EXPECT_EQ(77, unknown.tree_id);
  EXPECT_EQ(0, unknown.num_file_to_index);
  EXPECT_FALSE(unknown.is_transferring);
}

TEST(TreeManagerTest, PairTransferringAndPlanningCounts) {
  QuietTreeManager manager;
  // Two download tasks of pair (1, 2): 2 files and 200 bytes, then 1 file and 10 bytes; 50 bytes
  // move before the second task ends.
  manager.OnTaskStart(1, 2, kTransferDirectionDownload, 2, 200, 1);
  manager.OnTaskStart(1, 2, kTransferDirectionDownload, 1, 10, 2);
  std::shared_ptr<TreePairStat> pair = manager.GetTreePairStat(1, 2);
  pair->SetCurrentFile(kTransferDirectionDownload, "/now");
  pair->OnByteTransferred(kTransferDirectionDownload, 50);
  // The planning counts are read back just as set, apart from what the tasks add to the
  // left-to-download figures.
  pair->SetNumFileToUpload(7);
  pair->SetNumFileToDownload(8);
  pair->SetNumFileConsistent(9);
  pair->SetNumByteToUpload(70);
  pair->SetNumByteToDownload(80);
  pair->SetNumByteConsistent(90);
  manager.OnTaskEnd(1, 2, kTransferDirectionDownload, 1, 10, 2);

  TreePairStatus status;
  ASSERT_EQ(ERR_SUCCESS, manager.QueryTreePairStatus(1, 2, &status));
  EXPECT_EQ(1, status.local_tree_id);
  EXPECT_EQ(2, status.remote_tree_id);
  EXPECT_EQ(7, status.num_file_to_upload);
  EXPECT_EQ(8, status.num_file_to_download);
  EXPECT_EQ(9, status.num_file_consistent);
  EXPECT_EQ(70, status.num_byte_to_upload);
  EXPECT_EQ(80, status.num_byte_to_download);
  EXPECT_EQ(90, status.num_byte_consistent);
  // Left to download: 2 + 1 - 1 = 2 files and 200 + 10 - 10 - 50 = 150 bytes, since transferred
  // bytes are taken off as well as ended tasks.
  EXPECT_EQ(2, status.num_file_left_to_download);
  EXPECT_EQ(150, status.num_byte_left_to_download);
  // The first task still runs.
  EXPECT_TRUE(status.is_transferring);
  // The current file set before the end is no longer reported afterwards.
  EXPECT_EQ("", status.download_file);

  // The tick turns the 50 bytes counted since the previous tick into a download speed of 50.
  manager.OnTimer();
  ASSERT_EQ(ERR_SUCCESS, manager.QueryTreePairStatus(1, 2, &status));
  EXPECT_EQ(50, status.speed_download);

  TreePairStatus unknown;
  // An unknown pair reads as zeros and not transferring, with ERR_SUCCESS rather than an error.
  ASSERT_EQ(ERR_SUCCESS, manager.QueryTreePairStatus(5, 6, &unknown));
  EXPECT_EQ(0, unknown.num_file_to_upload);
  EXPECT_FALSE(unknown.is_transferring);
}

TEST(TreeManagerTest, FailedTimerStartKeepsTheCountBalanced) {
  LogCapture log;
  QuietTreeManager manager;
  manager.failing_starts = 1;
  manager.OnTaskStart(1, 2, kTransferDirectionUpload, 1, 1, 1);  // the timer fails
  // The task is counted even though its timer could not start, so the ends that follow stay
  // balanced with the starts.
  EXPECT_EQ(1, manager.running_tasks());
  EXPECT_FALSE(manager.timer_running());
  manager.OnTaskStart(1, 2, kTransferDirectionUpload, 1, 1, 2);  // tried again
  EXPECT_EQ(2, manager.running_tasks());
  EXPECT_TRUE(manager.timer_running());
  manager.OnTaskEnd(1, 2, kTransferDirectionUpload, 1, 1, 1);
  EXPECT_TRUE(manager.timer_running());  // the second task still runs
  manager.OnTaskEnd(1, 2, kTransferDirectionUpload, 1, 1, 2);
  EXPECT_EQ(0, manager.running_tasks());
  EXPECT_FALSE(manager.timer_running());
  // An end too many never takes the count below 0.
  manager.Shutdown();
  EXPECT_EQ(0, manager.running_tasks());
  manager.OnTaskStart(1, 2, kTransferDirectionUpload, 1, 1, 3);
  EXPECT_TRUE(manager.timer_running());
  manager.OnTaskEnd(1, 2, kTransferDirectionUpload, 1, 1, 3);
  EXPECT_FALSE(manager.timer_running());
}

TEST(TreeManagerTest, TimerRollsSpeedsLogsProgressAndTheLastEndClearsThem) {
  LogCapture log;
  QuietTreeManager manager;
  // One upload task of 2 files and 4096 bytes; 1024 bytes move before the first tick.
  manager.OnTaskStart(3, 4, kTransferDirectionUpload, 2, 4096, 1);
  manager.GetTreeStat(3)->OnByteTransferred(kTransferDirectionUpload, 1024);
  manager.OnTimer();
  TreeStatus status;
  ASSERT_EQ(ERR_SUCCESS, manager.QueryTreeStatus(3, &status));
  EXPECT_EQ(1024, status.speed_upload);
  // The progress line combines the formatters: 4096 - 1024 = 3072 bytes left reads 3.0K, 1024
  // bytes in the tick reads 1.0KB/s, and 3072 / 1024 gives 3s to go.
  EXPECT_TRUE(log.Has(kLogInfo, "uploading 2 files, left 3.0K bytes[ 1.0KB/s, etc: 3s ]"));
  manager.OnTimer();  // nothing moved in this second
  ASSERT_EQ(ERR_SUCCESS, manager.QueryTreeStatus(3, &status));
  EXPECT_EQ(0, status.speed_upload);
  manager.GetTreeStat(3)->OnByteTransferred(kTransferDirectionUpload, 10);
  manager.OnTimer();
  // The end passes 3062 = 4096 - 1024 - 10 bytes; once the last task is gone, the speed and byte
  // counts read 0.
  manager.OnTaskEnd(3, 4, kTransferDirectionUpload, 2, 3062, 1);
  ASSERT_EQ(ERR_SUCCESS, manager.QueryTreeStatus(3, &status));
  EXPECT_EQ(0, status.speed_upload);
  EXPECT_EQ(0, status.num_byte_to_upload);
}

// Flattens each entry to path:state:bytes left:speed, so a whole list compares in one check.
std::vector<std::string> Describe(const std::vector<FileTransferStat>& files) {
  std::vector<std::string> out;
  for (const FileTransferStat& file : files) {
    out.push_back(file.local_path + ":" + std::to_string(file.transfer_state) + ":" +
                  std::to_string(file.num_byte_left) + ":" + std::to_string(file.speed));
  }
  return out;
}

TEST(TreeManagerTest, TransferListShowsMovingFilesFirstThenWaitingOnes) {
  LogCapture log;
  QuietTreeManager manager;
  std::vector<FileTransferStat> untouched(1);
  // Tree 9 has no tasks yet, so the query succeeds and leaves the caller's one-entry vector as it
  // was.
  ASSERT_EQ(ERR_SUCCESS, manager.QueryTransferList(9, &untouched, 0, -1));
  EXPECT_EQ(1u, untouched.size());

  // Tasks 7 (upload) and 8 (download) of tree 9. AppendFile's last argument ties each file to its
  // task, and events later name the file by its third path.
  manager.OnTaskStart(9, 1, kTransferDirectionUpload, 3, 30, 7);
  manager.OnTaskStart(9, 2, kTransferDirectionDownload, 2, 20, 8);
  std::shared_ptr<TransferList> list = manager.GetTransferList(9);
  list->AppendFile("/up/a", "/r/a", "/a", 10, 7);
  list->AppendFile("/up/b", "/r/b", "/b", 10, 7);
  list->AppendFile("/up/c", "/r/c", "/c", 10, 7);
  list->AppendFile("/down/d", "/r/d", "/d", 10, 8);
  list->AppendFile("/down/e", "/r/e", "/e", 10, 8);
  // 4 of b's 10 bytes and 6 of e's move, so after the tick b has 6 left at speed 4 and e has 4
  // left at speed 6.
  list->OnByteTransferred(kTransferDirectionUpload, 4, 7, "/b");
  list->OnByteTransferred(kTransferDirectionDownload, 6, 8, "/e");
  manager.OnTimer();

  std::vector<FileTransferStat> files;
  ASSERT_EQ(ERR_SUCCESS, manager.QueryTransferList(9, &files, 0, -1));
  // Files with moved bytes come first, then the waiting ones in the order they were appended.
  EXPECT_EQ((std::vector<std::string>{"/up/b:1:6:4", "/down/e:0:4:6", "/up/a:2:10:0",
                                      "/up/c:2:10:0", "/down/d:3:10:0"}),
            Describe(files));
  // A maximum of 0 gives an empty list, while -1 gives every file.
  ASSERT_EQ(ERR_SUCCESS, manager.QueryTransferList(9, &files, 0, 0));
  EXPECT_TRUE(files.empty());

  // Three waiting files of one task, offset 1, max 2: the second and third.
  manager.OnTaskStart(10, 1, kTransferDirectionUpload, 3, 30, 11);
  std::shared_ptr<TransferList> other = manager.GetTransferList(10);
  other->AppendFile("/w1", "/r1", "/1", 1, 11);
  other->AppendFile("/w2", "/r2", "/2", 1, 11);
  other->AppendFile("/w3", "/r3", "/3", 1, 11);
  ASSERT_EQ(ERR_SUCCESS, manager.QueryTransferList(10, &files, 1, 2));
  EXPECT_EQ((std::vector<std::string>{"/w2:2:1:0", "/w3:2:1:0"}), Describe(files));

  // A skip of a file the list does not hold changes nothing.
  other->OnByteSkipped(kTransferDirectionUpload, 1, 11, "/nothere");
  EXPECT_TRUE(log.Has(kLogInfo, "File(/nothere) has been skiped."));
  ASSERT_EQ(ERR_SUCCESS, manager.QueryTransferList(10, &files, 0, -1));
  EXPECT_EQ(3u, files.size());
  // A moved file leaves the list; the task's end empties it.
  other->OnFileTransferred(kTransferDirectionUpload, 11, "/1");
  ASSERT_EQ(ERR_SUCCESS, manager.QueryTransferList(10, &files, 0, -1));
  EXPECT_EQ(2u, files.size());
  // Ending task 11 drops its two remaining files.
  manager.OnTaskEnd(10, 1, kTransferDirectionUpload, 2, 20, 11);
  ASSERT_EQ(ERR_SUCCESS, manager.QueryTransferList(10, &files, 0, -1));
  EXPECT_TRUE(files.empty());
  // After the end the list has no record of task 11, so a late append is refused with an error
  // log.
  other->AppendFile("/late", "/r", "/late", 1, 11);
  EXPECT_TRUE(log.Has(kLogError, "Has no record of 11"));
}

}  // namespace
}  // namespace qn
