/*
 * Keeps the live counters of one tree using atomics instead of a lock; only the indexing path
 * string is guarded by a mutex. Task starts and ends add and take back files and bytes per
 * direction, and progress callbacks count them down as work is done. RollSpeeds turns each
 * period's transferred bytes into speeds. CopyTo either fills a TreeStatus or sums this tree into
 * one shared with other trees. ProgressLine renders the same counters as one log line.
 */
#include "kernel/TreeStat.h"

#include "kernel/StatusFormat.h"
#include "kernel/transfer/ITaskMonitor.h"
#include "kernel/utils/StringUtils.h"
#include "kernel/utils/TreeStatus.h"

namespace qn {

// Indexing takes no direction argument; each indexed file lowers files_to_index_, and ProgressLine
// reports it only while it stays above 0.
void TreeStat::OnFileIndexed(int n) { files_to_index_ -= n; }

void TreeStat::OnFileTransferred(int direction, int n) {
  if (direction == kTransferDirectionUpload) files_to_upload_ -= n;
  if (direction == kTransferDirectionDownload) files_to_download_ -= n;
}

void TreeStat::OnFileSkipped(int direction, int n) { OnFileTransferred(direction, n); }

void TreeStat::OnByteTransferred(int direction, int64_t n) {
  if (direction == kTransferDirectionUpload) {
    bytes_to_upload_.FetchAndAdd(-n);
    bytes_uploaded_period_.FetchAndAdd(n);
  } else if (direction == kTransferDirectionDownload) {
    bytes_to_download_.FetchAndAdd(-n);
    bytes_downloaded_period_.FetchAndAdd(n);
  }
}

void TreeStat::OnByteSkipped(int direction, int64_t n) {
  if (direction == kTransferDirectionUpload) bytes_to_upload_.FetchAndAdd(-n);
  if (direction == kTransferDirectionDownload) bytes_to_download_.FetchAndAdd(-n);
}

void TreeStat::OnTaskStart(int direction, int files, int64_t bytes) {
  switch (direction) {
    case kTransferDirectionUpload:
      files_to_upload_ += files;
      bytes_to_upload_.FetchAndAdd(bytes);
      break;
    case kTransferDirectionDownload:
      files_to_download_ += files;
      bytes_to_download_.FetchAndAdd(bytes);
      break;
    // Index tasks add files but no bytes. They still count as running tasks, so they set
    // is_transferring just as upload and download tasks do.
    case kTransferDirectionIndex:
      files_to_index_ += files;
      break;
    default:
      return;
  }
  ++running_tasks_;
}

void TreeStat::OnTaskEnd(int direction, int files, int64_t bytes) {
  switch (direction) {
    case kTransferDirectionUpload:
      files_to_upload_ -= files;
      bytes_to_upload_.FetchAndAdd(-bytes);
      break;
    case kTransferDirectionDownload:
      files_to_download_ -= files;
      bytes_to_download_.FetchAndAdd(-bytes);
      break;
    case kTransferDirectionIndex:
      files_to_index_ -= files;
      break;
    default:
      return;
  }
  --running_tasks_;
}

void TreeStat::SetIndexingFile(const std::string& path) {
  MutexAuto lock(&indexing_mutex_);
  indexing_file_ = path;
}

void TreeStat::RollSpeeds() {
  // Taking off what was read keeps bytes counted meanwhile for the next
  // period.
  int64_t down = bytes_downloaded_period_.Get();
  bytes_downloaded_period_.FetchAndAdd(-down);
  download_speed_.Set(down);
  int64_t up = bytes_uploaded_period_.Get();
  bytes_uploaded_period_.FetchAndAdd(-up);
  upload_speed_.Set(up);
}

void TreeStat::ClearSpeeds() {
  download_speed_.Set(0);
  upload_speed_.Set(0);
}

void TreeStat::CopyTo(TreeStatus* out, bool add) {
  if (!add) {
    // The reset clears every field, so the tree id is saved first and put back. The indexing file
    // is read under its mutex because it is a string another thread may be replacing.
    int32_t id = out->tree_id;
    *out = TreeStatus();
    out->tree_id = id;
    MutexAuto lock(&indexing_mutex_);
    out->indexing_file = indexing_file_;
  }
  out->num_file_to_index += files_to_index_;
  out->num_file_to_download += files_to_download_;
  out->num_byte_to_download += bytes_to_download_.Get();
  out->speed_download += download_speed_.Get();
  out->num_file_to_upload += files_to_upload_;
  out->num_byte_to_upload += bytes_to_upload_.Get();
  out->speed_upload += upload_speed_.Get();
  // In add mode the flag is ORed in, so a single busy tree makes the summed status report
  // transferring.
  out->is_transferring = out->is_transferring || running_tasks_ > 0;
}

std::string TreeStat::ProgressLine() {
  std::string line;
  if (files_to_index_ > 0) line += StringPrintf("Indexing %d files", files_to_index_.load());
  struct Way {
    const char* verb;
    int32_t files;
    int64_t bytes;
    int64_t speed;
  } ways[] = {
      {"uploading", files_to_upload_, bytes_to_upload_.Get(), upload_speed_.Get()},
      {"downloading", files_to_download_, bytes_to_download_.Get(), download_speed_.Get()},
  };
  for (const Way& way : ways) {
    if (way.files <= 0) continue;
    // Parts are joined by a bare comma with no space, for example "Indexing 2 files,uploading 3
    // files, left ... bytes".
    if (!line.empty()) line += ",";
    std::string size;
    line += StringPrintf("%s %d files, left %s bytes", way.verb, way.files,
                         FormatSize(way.bytes, &size));
    // The ETA is left bytes divided by speed. For example, 5,000,000 bytes at 1,000,000 bytes per
    // second gives FormatDuration 5. The speed != 0 test keeps that division from running on a
    // zero speed.
    if (way.speed != 0) {
      std::string speed, eta;
      line += StringPrintf("[ %s, etc: %s ]", FormatSpeed(static_cast<double>(way.speed), &speed),
                           FormatDuration(static_cast<int>(way.bytes / way.speed), &eta));
    }
  }
  return line;
}

}  // namespace qn
