// The kernel API's live counters of trees and tree pairs, and one file of a
// tree's transfer list: snapshots of the tree status model, as the user
// interface sees them.
#ifndef QN_UTILS_TREE_STATUS_H_
#define QN_UTILS_TREE_STATUS_H_

#include <stdint.h>

#include <string>

namespace qn {

// The counters of one tree, or the sum over all trees (tree_id -1).
struct TreeStatus {
  int32_t tree_id = 0;
  int32_t num_file_to_index = 0;     // files waiting to be indexed
  int32_t num_file_to_download = 0;  // files still to download
  int64_t num_byte_to_download = 0;
  int64_t speed_download = 0;        // bytes downloaded in the last second
  int32_t num_file_to_upload = 0;
  int64_t num_byte_to_upload = 0;
  int64_t speed_upload = 0;          // bytes uploaded in the last second
  bool is_transferring = false;      // a transfer task of the tree is running
  std::string indexing_file;         // the path being indexed
};

// The counters of one (local tree, remote tree) pair.
struct TreePairStatus {
  int32_t local_tree_id = 0;
  int32_t remote_tree_id = 0;
  // What the last sync planning found to push and to pull.
  int32_t num_file_to_upload = 0;
  int32_t num_file_to_download = 0;
  int64_t num_byte_to_upload = 0;
  int64_t num_byte_to_download = 0;
  // What it found equal on both sides.
  int32_t num_file_consistent = 0;
  int64_t num_byte_consistent = 0;
  // Files and bytes of the running transfers not yet moved.
  int32_t num_file_left_to_download = 0;
  int32_t num_file_left_to_upload = 0;
  int64_t num_byte_left_to_download = 0;
  int64_t num_byte_left_to_upload = 0;
  int64_t speed_download = 0;  // bytes moved in the last second, each way
  int64_t speed_upload = 0;
  std::string download_file;   // the file being downloaded
  std::string upload_file;     // the file being uploaded
  bool is_transferring = false;
};

// One file of a tree's transfer list.
struct FileTransferStat {
  // transfer_state
  enum {
    kDownloading = 0,
    kUploading = 1,
    kWaitUpload = 2,
    kWaitDownload = 3,
    kIndexing = 4,
  };

  std::string local_path;   // the file on this device
  std::string remote_path;  // the file on the peer
  int64_t length = 0;
  int64_t num_byte_left = 0;  // bytes not yet moved
  int64_t speed = 0;          // of the file's transfer task; 0 while waiting
  int32_t transfer_state = 0;
};

}  // namespace qn

#endif  // QN_UTILS_TREE_STATUS_H_
