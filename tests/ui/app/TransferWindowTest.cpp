// The transfer list window against a kernel stand-in whose list and status
// the test changes between refreshes (the refreshes are called directly).
#include <gtest/gtest.h>

#include "tests/ui/QtTestApp.h"
#include "tests/ui/app/AppTestEnv.h"
#include "tests/ui/app/StubKernel.h"
#include "ui/app/CTransfer.h"
#include "ui/kit/CQoListTransfer.h"

namespace qn {
namespace test {
namespace {

// Test kernel whose transfer list and tree status are public fields changed between refreshes;
// QueryTransferList records the tree it was asked for and copies the list out.
class TransferKernel : public StubKernel {
 public:
  std::vector<FileTransferStat> files;
  TreeStatus status;
  err_t status_answer = ERR_SUCCESS;
  int32_t asked_tree = 0;

  err_t QueryTransferList(int32_t tree_id, std::vector<FileTransferStat>* out, int32_t,
                          int32_t) override {
    asked_tree = tree_id;
    *out = files;
    return ERR_SUCCESS;
  }
  err_t QueryTreeStatus(int32_t, TreeStatus* out) override {
    // A non-success answer is returned as is, and the output status is left untouched.
    if (status_answer != ERR_SUCCESS) return status_answer;
    *out = status;
    return ERR_SUCCESS;
  }
};

// Only path, state, length and bytes left are set; every other field keeps its default.
FileTransferStat File(const char* path, int state, int64_t length, int64_t left) {
  FileTransferStat f;
  f.local_path = path;
  f.transfer_state = state;
  f.length = length;
  f.num_byte_left = left;
  return f;
}

class TransferWindowTest : public ::testing::Test {
 protected:
  void Open() {
    // The tree id is set before showing, so the queries made on showing use tree 7, as checked
    // against asked_tree.
    window_.SetTreeId(7);
    window_.show();
  }
  CQoListTransfer* list() { return window_.GetList(); }

  AppTestEnv env_;
  // Members are built in declaration order, so the environment comes first, then the Qt
  // application, then the kernel, and only then the window widget that needs both.
  struct AppFirst {
    AppFirst() { QtTestApp(); }
  } app_;
  TransferKernel kernel_;
  // The window keeps a pointer to kernel_, which is declared earlier, so the kernel is built
  // before the window and destroyed after it.
  CTransfer window_{&kernel_};
};

TEST_F(TransferWindowTest, NothingToTransferShowsNoRowsAndNoTime) {
  Open();
  EXPECT_EQ(QStringLiteral("QoTransferList"), window_.windowTitle());
  EXPECT_EQ(7, kernel_.asked_tree);
  EXPECT_EQ(0, list()->GetItemCount());
  // With a zero status the times read "0s" and the speeds "0.0B/s".
  EXPECT_EQ(QStringLiteral("0s"), window_.GetFigureText(CTransfer::kUploadTime));
  EXPECT_EQ(QStringLiteral("0s"), window_.GetFigureText(CTransfer::kDownloadTime));
  EXPECT_EQ(QStringLiteral("0.0B/s"), window_.GetFigureText(CTransfer::kDownloadSpeed));
}

TEST_F(TransferWindowTest, SummaryFiguresAndATreeThatIsGone) {
  // Worked numbers: 90 KB left at 1 KB/s is 90 s, "1m30s"; 1 GB left at 2 MB/s is 512 s, "8m32s".
  kernel_.status.speed_upload = 1024;
  kernel_.status.num_byte_to_upload = 1024 * 90;
  kernel_.status.speed_download = 2 * 1048576;
  kernel_.status.num_byte_to_download = int64_t{1} << 30;
  Open();
  EXPECT_EQ(QStringLiteral("1.0KB/s"), window_.GetFigureText(CTransfer::kUploadSpeed));
  EXPECT_EQ(QStringLiteral("90.0KB"), window_.GetFigureText(CTransfer::kUploadBytes));
  EXPECT_EQ(QStringLiteral("1m30s"), window_.GetFigureText(CTransfer::kUploadTime));
  EXPECT_EQ(QStringLiteral("2.0MB/s"), window_.GetFigureText(CTransfer::kDownloadSpeed));
  EXPECT_EQ(QStringLiteral("1.0GB"), window_.GetFigureText(CTransfer::kDownloadBytes));
  EXPECT_EQ(QStringLiteral("8m32s"), window_.GetFigureText(CTransfer::kDownloadTime));

  // The status query fails: the figures fall back to nothing moving.
  kernel_.status_answer = ERR_TREE_NOENT;
  // The summary refresh is called directly; after the failed query the figures show zero bytes and
  // zero time.
  window_.RefreshSummary();
  EXPECT_EQ(QStringLiteral("0B"), window_.GetFigureText(CTransfer::kDownloadBytes));
  EXPECT_EQ(QStringLiteral("0s"), window_.GetFigureText(CTransfer::kDownloadTime));
}

TEST_F(TransferWindowTest, RowsFollowTheFilesInPlaceAndRebuildWhenTheyChange) {
  // Column 0 holds only the part after the last slash, and column 2 the full length; a.txt has 250
  // of 1000 bytes left, so its bar reads 0.75.
  kernel_.files = {File("docs/a.txt", FileTransferStat::kDownloading, 1000, 250),
                   File("b.bin", FileTransferStat::kWaitUpload, 2048, 2048),
                   File("big/c.iso", FileTransferStat::kIndexing, 10, 10),
                   File("d.mp4", FileTransferStat::kWaitDownload, 0, 0)};
  Open();
  ASSERT_EQ(4, list()->GetItemCount());
  EXPECT_EQ(QStringLiteral("a.txt"), list()->GetItemText(0, 0));
  EXPECT_EQ(3, list()->GetRowState(0));
  EXPECT_DOUBLE_EQ(0.75, list()->GetRowProgress(0));
  EXPECT_EQ(QStringLiteral("1000B"), list()->GetItemText(0, 2));
  EXPECT_EQ(QStringLiteral("Wait for uploading"), list()->GetItemText(1, 1));
  EXPECT_EQ(0, list()->GetRowState(1));
  EXPECT_EQ(QStringLiteral("is indexing"), list()->GetItemText(2, 1));
  EXPECT_EQ(QStringLiteral("Wait for downloading"), list()->GetItemText(3, 1));
  // With four rows, column 3 is 50 wide.
  EXPECT_EQ(50, list()->GetColumnWidth(3));

  // The waiting file starts: same row, now with the upward arrow and its bar.
  kernel_.files[1].transfer_state = FileTransferStat::kUploading;
  kernel_.files[1].num_byte_left = 1024;
  kernel_.files[0].num_byte_left = 0;
  // The count is still four, so rows are updated in place: b.bin now has 1024 of 2048 left, 0.5,
  // and a.txt has none left, 1.0.
  window_.RefreshList();
  EXPECT_EQ(4, list()->GetItemCount());
  EXPECT_EQ(CQoListTransfer::kDirectionFirst, list()->GetRowState(1));
  EXPECT_DOUBLE_EQ(0.5, list()->GetRowProgress(1));
  EXPECT_DOUBLE_EQ(1.0, list()->GetRowProgress(0));
  EXPECT_EQ(QStringLiteral("is Indexing"), list()->GetItemText(2, 1));

  // The first file is done and drops out: every row is built again.
  kernel_.files.erase(kernel_.files.begin());
  // The count drops to three, so every row is built again and b.bin moves up to row 0.
  window_.RefreshList();
  ASSERT_EQ(3, list()->GetItemCount());
  EXPECT_EQ(QStringLiteral("b.bin"), list()->GetItemText(0, 0));
  EXPECT_EQ(QStringLiteral("is indexing"), list()->GetItemText(1, 1));
}

TEST_F(TransferWindowTest, NineRowsLeaveRoomForTheScrollBar) {
  for (int i = 0; i < 8; ++i) {
    // Eight waiting files keep column 3 at 50; a ninth narrows it to 33.
    kernel_.files.push_back(File(("f" + std::to_string(i)).c_str(), 2, 1, 1));
  }
  Open();
  EXPECT_EQ(50, list()->GetColumnWidth(3));
  kernel_.files.push_back(File("f8", 2, 1, 1));
  window_.RefreshList();
  EXPECT_EQ(9, list()->GetItemCount());
  EXPECT_EQ(33, list()->GetColumnWidth(3));
}

TEST(TransferFractionTest, Edges) {
  struct Case { int64_t length; int64_t left; double fraction; };
  // The fraction done is (length - left) / length kept within 0 to 1: more left than the length
  // gives 0, a negative amount left gives 1, and a zero length counts as done.
  for (const Case& c : std::initializer_list<Case>{
           {100, 100, 0.0}, {100, 0, 1.0}, {0, 0, 1.0}, {100, 150, 0.0}, {100, -5, 1.0}}) {
    EXPECT_DOUBLE_EQ(c.fraction, CTransfer::Fraction(File("x", 0, c.length, c.left)))
        << c.length << "/" << c.left;
  }
}

}  // namespace
}  // namespace test
}  // namespace qn
