/*
 * Keeps the counters of one (local tree, remote tree) pair, each method taking the pair's mutex.
 * OnTaskStart adds a task's files and bytes to what is left in its direction; OnFileTransferred,
 * OnByteTransferred and their Skipped forms count that down while the task runs, and OnTaskEnd
 * takes back the task's remainder. Transferred bytes also build up a period total, which
 * RollSpeeds turns into the speed; with TreeManager's 1000 ms timer, that speed is bytes per
 * second. CopyTo reads everything at once into a TreePairStatus.
 */
#include "kernel/TreePairStat.h"

#include "kernel/transfer/ITaskMonitor.h"
#include "kernel/utils/TreeStatus.h"

namespace qn {

// Only kTransferDirectionUpload and kTransferDirectionDownload are tracked here; any other
// direction, index included, changes nothing in the pair.
void TreePairStat::OnFileTransferred(int direction, int n) {
  MutexAuto lock(&mutex_);
  if (direction == kTransferDirectionUpload) files_left_upload_ -= n;
  if (direction == kTransferDirectionDownload) files_left_download_ -= n;
}

// A skipped file lowers the remaining count exactly as a moved one does, so the files left reach 0
// whether files were sent or skipped.
void TreePairStat::OnFileSkipped(int direction, int n) { OnFileTransferred(direction, n); }

void TreePairStat::SetCurrentFile(int direction, const std::string& path) {
  MutexAuto lock(&mutex_);
  if (direction == kTransferDirectionUpload) upload_file_ = path;
  if (direction == kTransferDirectionDownload) download_file_ = path;
}

// Only transferred bytes feed the period total, so skipped bytes lower what is left without
// raising the speed. Example: after OnTaskStart(upload, 3, 900), OnByteTransferred(upload, 300)
// leaves bytes_left_upload_ at 600 and bytes_uploaded_period_ at 300.
void TreePairStat::OnByteTransferred(int direction, int64_t n) {
  MutexAuto lock(&mutex_);
  if (direction == kTransferDirectionUpload) {
    bytes_left_upload_ -= n;
    bytes_uploaded_period_ += n;
  } else if (direction == kTransferDirectionDownload) {
    bytes_left_download_ -= n;
    bytes_downloaded_period_ += n;
  }
}

void TreePairStat::OnByteSkipped(int direction, int64_t n) {
  MutexAuto lock(&mutex_);
  if (direction == kTransferDirectionUpload) bytes_left_upload_ -= n;
  if (direction == kTransferDirectionDownload) bytes_left_download_ -= n;
}

// An unknown direction returns before running_tasks_ changes, so only upload and download tasks
// can make the pair report is_transferring.
void TreePairStat::OnTaskStart(int direction, int files, int64_t bytes) {
  MutexAuto lock(&mutex_);
  if (direction == kTransferDirectionUpload) {
    files_left_upload_ += files;
    bytes_left_upload_ += bytes;
  } else if (direction == kTransferDirectionDownload) {
    files_left_download_ += files;
    bytes_left_download_ += bytes;
  } else {
    return;
  }
  ++running_tasks_;
}

void TreePairStat::OnTaskEnd(int direction, int files, int64_t bytes) {
  MutexAuto lock(&mutex_);
  if (direction == kTransferDirectionUpload) {
    files_left_upload_ -= files;
    bytes_left_upload_ -= bytes;
    upload_file_.clear();
  } else if (direction == kTransferDirectionDownload) {
    files_left_download_ -= files;
    bytes_left_download_ -= bytes;
    download_file_.clear();
  } else {
    return;
  }
  --running_tasks_;
}

void TreePairStat::SetNumFileToUpload(int32_t n) {
  MutexAuto lock(&mutex_);
  num_file_to_upload_ = n;
}

void TreePairStat::SetNumFileToDownload(int32_t n) {
  MutexAuto lock(&mutex_);
  num_file_to_download_ = n;
}

void TreePairStat::SetNumFileConsistent(int32_t n) {
  MutexAuto lock(&mutex_);
  num_file_consistent_ = n;
}

void TreePairStat::SetNumByteToUpload(int64_t n) {
  MutexAuto lock(&mutex_);
  num_byte_to_upload_ = n;
}

void TreePairStat::SetNumByteToDownload(int64_t n) {
  MutexAuto lock(&mutex_);
  num_byte_to_download_ = n;
}

void TreePairStat::SetNumByteConsistent(int64_t n) {
  MutexAuto lock(&mutex_);
  num_byte_consistent_ = n;
}

// Continuing the example: bytes_uploaded_period_ 300 becomes upload_speed_ 300, and the period
// restarts from 0. Both steps happen under the same lock, so no byte counted between them is lost.
void TreePairStat::RollSpeeds() {
  MutexAuto lock(&mutex_);
  download_speed_ = bytes_downloaded_period_;
  upload_speed_ = bytes_uploaded_period_;
  bytes_downloaded_period_ = 0;
  bytes_uploaded_period_ = 0;
}

void TreePairStat::ClearSpeeds() {
  MutexAuto lock(&mutex_);
  download_speed_ = 0;
  upload_speed_ = 0;
}

void TreePairStat::CopyTo(TreePairStatus* out) {
  MutexAuto lock(&mutex_);
  out->num_file_to_upload = num_file_to_upload_;
  out->num_file_to_download = num_file_to_download_;
  out->num_byte_to_upload = num_byte_to_upload_;
  out->num_byte_to_download = num_byte_to_download_;
  out->num_file_consistent = num_file_consistent_;
  out->num_byte_consistent = num_byte_consistent_;
  out->num_file_left_to_download = files_left_download_;
  out->num_file_left_to_upload = files_left_upload_;
  out->num_byte_left_to_download = bytes_left_download_;
  out->num_byte_left_to_upload = bytes_left_upload_;
  out->speed_download = download_speed_;
  out->speed_upload = upload_speed_;
  out->download_file = download_file_;
  out->upload_file = upload_file_;
  out->is_transferring = running_tasks_ > 0;
}

}  // namespace qn
