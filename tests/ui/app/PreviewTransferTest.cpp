// The preview window with the kernel's own single-file download service
// behind it, fetching from a fake peer on 127.0.0.1: what a finished, a
// cancelled and a failed download leave in the folder the user chose.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <memory>
#include <string>

#include <QDir>
#include <QDirIterator>
#include <QFile>

#include "kernel/libevent/LibEventBase.h"
#include "kernel/libevent/TarHeader.h"
#include "kernel/libevent/TransferServer2.h"
#include "kernel/platform/OsFileSystem.h"
#include "kernel/transfer/Download.h"
#include "kernel/transfer/DownloadCache.h"
#include "kernel/utils/Abort.h"
#include "kernel/utils/Config.h"
#include "kernel/utils/ZmqContext.h"
#include "tests/ui/QtTestApp.h"
#include "tests/ui/app/AppTestEnv.h"
#include "tests/ui/app/PreviewKernel.h"
#include "tests/ui/app/RecordingOpener.h"
#include "transfer/SinglePeers.h"
#include "transfer/SingleRows.h"
#include "ui/app/CPreView.h"
#include "ui/app/CPreviewWait.h"
#include "ui/kit/CQoButton.h"
#include "ui/kit/CQoListSync.h"
#include "utils/TempStore.h"

namespace qn {
namespace test {
namespace {

const char kSelf[] = "00000000-0000-4000-8000-000000000001";
const char kPeer[] = "0000000a-0000-4000-8000-00000000000a";
const char kSyncUuid[] = "5a5a5a5a-0000-4000-8000-000000000001";
const char kTreeX[] = "7e7e7e7e-0000-4000-8000-00000000000f";
constexpr int kSyncId = 3;
constexpr int kPeerId = 5;
constexpr int64_t kLength = 100000;

// The listing comes from the stand-in; downloads go to the real service.
class ServiceKernel : public PreviewKernel {
 public:
  explicit ServiceKernel(Download* download) : download_(download) {}

  err_t StartupDownload(int32_t sync_id, const std::string& relative, std::string* target,
                        int32_t* task_id) override {
    downloads.push_back({relative, *target});
    return download_->Startup(sync_id, relative, target, task_id);
  }
  err_t QueryDownloadStatus(int32_t task_id, DownloadStatus* out) override {
    ++polls;
    const err_t result = download_->QueryStatus(task_id, out);
    last_status = *out;
    if (on_poll) on_poll();
    return result;
  }
  err_t ShutdownDownload(int32_t task_id) override {
    shut_down.push_back(task_id);
    return download_->Shutdown(task_id);
  }

  UpDownloadStatus last_status;

 private:
  Download* download_;
};

// A "GET tar" answer for "/f.bin" of kLength bytes with |mode|, of which
// only |sent| bytes of data are written.
std::string TarOf(uint32_t mode, int64_t sent) {
  TarHeader header;
  header.Build("/f.bin", kTarTypeFile, mode, kLength);
  return "HTTP/1.1 200 OK\r\n\r\n" + std::string(header.data(), kTarBlockSize) +
         std::string(static_cast<size_t>(sent), 'd');
}

class PreviewTransferTest : public ::testing::Test {
 protected:
  void SetUp() override {
    InitGlobalContext();
    ClearAbortFlag();
    Config::set_device_uuid(kSelf);
    Config::SetHomeDir(env_ / "kernel");
    ASSERT_EQ(0, OsCreateDirectory(env_ / "kernel", false));
    ASSERT_EQ(0, OsCreateDirectory(env_ / "kernel/Cache", false));
    ASSERT_EQ(0, OsCreateDirectory(chosen_.toStdString(), false));
    GetDownloadCache()->Initialize();
    store_.reset(new TempStore());
    AddDeviceRow(0, kSelf, 2, 1, 1);
    AddSyncRow(kSyncId, kSyncUuid, 3);
    server_.Initialize(0, nullptr);
    loop_.RegisterVirtualServer(&server_);
    ASSERT_EQ(ERR_SUCCESS, loop_.Startup());

    kernel_.sync.sync_id = kSyncId;
    kernel_.sync.sync_perm = SyncInfo::kPermReadOnly;
    kernel_.folders["/"] = {Entry("f.bin", FileMeta::kTypeFile, kLength)};
    opener_.folder = chosen_;
    opener_.menu_answer = CPreView::kCmdDownload;
    window_.SetSyncId(kSyncId);
    window_.SetTimings(10, 3600000, 0);
    window_.show();
  }
  void TearDown() override {
    download_.CleanUp();
    loop_.Shutdown();
    loop_.UnregisterVirtualServer(&server_);
    store_.reset();
  }

  // The peer holds "/f.bin" in its tree of the sync and serves |data|.
  void ServePeer(FakeFindFilePeer* route, const FakeDataPeer& data) {
    FakeFindFilePeer::Answer answer;
    answer.length = kLength;
    answer.mtime = 1600000000000;
    route->SetAnswer(kTreeX, answer);
    AddDeviceRow(kPeerId, kPeer, 2, route->port(), data.port());
    AddDeviceIpRow(kPeerId, "127.0.0.1");
    AddTreeRow(kTreeX, kPeerId, kSyncId);
  }
  // "Download" from the file row's menu into the chosen folder.
  void DownloadToChosenFolder() { window_.OnListClick(0, CPreView::kColumnAction); }
  // Everything in the chosen folder, hidden entries and subfolders included,
  // separated by ", ".
  std::string ChosenFolderContent() {
    QStringList found;
    QDirIterator it(chosen_, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) found << it.next().mid(chosen_.size() + 1);
    found.sort();
    return found.join(QStringLiteral(", ")).toStdString();
  }
  // Bytes of a partial file the download is writing in the chosen folder.
  qint64 PartialBytes() {
    qint64 bytes = 0;
    QDirIterator it(chosen_, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) bytes += QFileInfo(it.next()).size();
    return bytes;
  }

  AppTestEnv env_;
  struct AppFirst {
    AppFirst() { QtTestApp(); }
  } app_;
  QString chosen_ = QString::fromStdString(env_ / "chosen");
  std::unique_ptr<TempStore> store_;
  TransferServer2 server_;
  LibEventBase loop_;
  Download download_{&server_};
  ServiceKernel kernel_{&download_};
  RecordingOpener opener_;
  CPreView window_{&kernel_, &opener_};
};

TEST_F(PreviewTransferTest, AFinishedDownloadLandsWithoutAnExecuteBit) {
  FakeFindFilePeer route(kPeer);
  FakeDataPeer data(TarOf(0755, kLength), 0);
  ServePeer(&route, data);
  DownloadToChosenFolder();
  EXPECT_EQ(UpDownloadStatus::kDone, kernel_.last_status.status)
      << ErrorText(kernel_.last_status.error_code);
  EXPECT_EQ("f.bin", ChosenFolderContent());
  struct stat st;
  ASSERT_EQ(0, stat((chosen_ + "/f.bin").toUtf8().constData(), &st));
  EXPECT_EQ(kLength, st.st_size);
  EXPECT_EQ(0u, st.st_mode & 0111u);
  EXPECT_TRUE(opener_.opened_files.isEmpty());
  EXPECT_TRUE(opener_.messages.isEmpty());
}

TEST_F(PreviewTransferTest, ACancelledDownloadLeavesNoPartialFile) {
  FakeFindFilePeer route(kPeer);
  FakeDataPeer data(TarOf(0644, kLength / 2), 0, true);  // half the file, then silence
  ServePeer(&route, data);
  qint64 partial = 0;
  kernel_.on_poll = [&] {
    // Cancel once part of the file is on disk (or after 10 s at the most).
    if (kernel_.last_status.status == UpDownloadStatus::kInProcess) partial = PartialBytes();
    if (partial > 0 || kernel_.polls > 1000) window_.GetWaitDialog()->GetCloseButton()->click();
  };
  DownloadToChosenFolder();
  EXPECT_GT(partial, 0);
  EXPECT_EQ(1u, kernel_.shut_down.size());
  EXPECT_EQ("", ChosenFolderContent());
  EXPECT_TRUE(opener_.messages.isEmpty());
}

TEST_F(PreviewTransferTest, AFailedDownloadSaysSoAndLeavesNothing) {
  FakeFindFilePeer route(kPeer);
  FakeDataPeer data(TarOf(0644, kLength / 2), 0);  // half the file, then the end
  ServePeer(&route, data);
  DownloadToChosenFolder();
  EXPECT_EQ(UpDownloadStatus::kFailed, kernel_.last_status.status);
  EXPECT_EQ(QStringList{QString::fromUtf8("Download failed！")}, opener_.messages);
  EXPECT_EQ("", ChosenFolderContent());
}

}  // namespace
}  // namespace test
}  // namespace qn
