/*
 * Checks that every kernel record type is empty when default-constructed, that DownloadStatus and
 * UploadStatus are one type, and that IQuorelKernel cannot be instantiated.
 */
#include "kernel/IQuorelKernel.h"

#include <gtest/gtest.h>

#include <type_traits>

namespace qn {
namespace {

// The application constructs every record empty before it asks the kernel:
// strings and vectors empty, numbers and flags zero.
TEST(KernelRecordsTest, RecordsStartEmpty) {
  SyncInfo sync;
  EXPECT_EQ(0, sync.sync_id);
  EXPECT_EQ(0, sync.last_sync);
  EXPECT_EQ(0, sync.sync_perm);
  EXPECT_TRUE(sync.trees.empty() && sync.share_devices.empty());
  EXPECT_EQ(0, sync.creator.device_id);
  EXPECT_EQ(0, sync.creator.device_type);
  TreeInfo tree;
  EXPECT_EQ(0, tree.tree_id);
  EXPECT_EQ(0, tree.is_root_moved);
  EXPECT_FALSE(tree.is_local || tree.is_enabled);
  BackupInfo backup;
  EXPECT_EQ(0, backup.backup_id);
  EXPECT_EQ(0, backup.last_sync);
  TreeStatus status;
  EXPECT_EQ(0, status.tree_id);
  EXPECT_TRUE(status.indexing_file.empty());
  TreePairStatus pair;
  EXPECT_EQ(0, pair.num_byte_left_to_upload);
  EXPECT_FALSE(pair.is_transferring);
  FileTransferStat file;
  // Enumerated fields start at a named state rather than a bare zero: kDownloading, kTypeFile, and
  // ERR_SUCCESS for the download status.
  EXPECT_EQ(FileTransferStat::kDownloading, file.transfer_state);
  FileMeta meta;
  EXPECT_EQ(FileMeta::kTypeFile, meta.type);
  EXPECT_FALSE(meta.has_download_cache);
  IpPort peer;
  EXPECT_EQ(0, peer.port);
  DiscoverDeviceResult probe;
  EXPECT_FALSE(probe.is_done);
  HistoryInfo history;
  EXPECT_EQ(0, history.code);
  DownloadStatus download;
  EXPECT_EQ(ERR_SUCCESS, download.error_code);
  // The double parentheses keep the comma in the template arguments from splitting the macro's
  // argument list.
  EXPECT_TRUE((std::is_same<DownloadStatus, UploadStatus>::value));
  EXPECT_TRUE(std::is_abstract<IQuorelKernel>::value);
}

}  // namespace
}  // namespace qn
