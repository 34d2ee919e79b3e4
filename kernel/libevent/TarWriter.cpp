/*
 * Drives a tar stream as a state machine that runs one step per call. Between files, a step asks
 * the data source for the next file, opens it and emits its header. While writing data, a step
 * copies one piece of at most kPieceSize bytes from the file straight into reserved output space.
 * Steps return ERR_AGAIN while more remains and ERR_SUCCESS once the source has no more files. A
 * read or buffer error moves the writer to kFailed.
 */
#include "kernel/libevent/TarWriter.h"

#include <event2/buffer.h>
#include <event2/bufferevent.h>

#include "kernel/platform/OsFileSystem.h"
#include "kernel/platform/OsPlatform.h"
#include "kernel/utils/Log.h"

namespace qn {

namespace {

const char kZeros[kTarBlockSize] = {0};

}  // namespace

TarWriter::TarWriter(ITarWriterDelegate* delegate, ITarWriterDataSource* source)
    : delegate_(delegate), source_(source) {}

err_t TarWriter::Write(bufferevent* bev) { return WriteTo(bufferevent_get_output(bev)); }

err_t TarWriter::WriteTo(evbuffer* output) {
  switch (state_) {
    case kBetweenFiles:
      return BeginFile(output);
    case kWritingData:
      return WriteData(output);
    default:
      return ERR_GENERAL;
  }
}

err_t TarWriter::BeginFile(evbuffer* output) {
  int64_t expected_length = 0;
  disk_path_.clear();
  entry_path_.clear();
  alias_.clear();
  if (!source_->NextFile(&disk_path_, &entry_path_, &alias_, &expected_length)) {
    // The stream ends here without adding any bytes to the output.
    return ERR_SUCCESS;
  }

  OsFileStat stat;
  bool opened = false;
  if (file_.Open(disk_path_, "rb") != 0) {
    QN_LOG_ERROR("Open file(%s) fail: %s", disk_path_.c_str(), OsGetLastErrString());
  } else if (OsStat(disk_path_, &stat) != 0) {
    QN_LOG_ERROR("Get file(%s) attr fail: %s", disk_path_.c_str(), OsGetLastErrString());
    file_.Close();
  } else {
    opened = true;
  }
  if (!opened) {
    QN_LOG_ERROR("failed to open file: %s", disk_path_.c_str());
    if (delegate_ != nullptr) {
      delegate_->OnFileSkip(disk_path_, entry_path_);
      delegate_->OnBytesSkipped(expected_length);
    }
    // A file that can't be opened or stat'ed is skipped. The delegate hears of it with its
    // expected length, state_ stays kBetweenFiles, and ERR_AGAIN makes the next step fetch the
    // next file.
    return ERR_AGAIN;
  }

  const bool long_name = entry_path_.size() >= kTarNameFieldSize;
  header_.Build(entry_path_, kTarTypeFile, static_cast<uint32_t>(stat.attr), stat.length);
  // remaining_ takes the stat length, not the source's expected length, so the header and the data
  // agree.
  remaining_ = stat.length;

  if (delegate_ != nullptr) delegate_->OnFileBegin(disk_path_, entry_path_);
  state_ = kWritingData;
  if (long_name) {
    header_.SetTypeAndSize(kTarTypeLongName, static_cast<int64_t>(entry_path_.size()));
    evbuffer_add(output, header_.data(), kTarBlockSize);
    evbuffer_add(output, entry_path_.data(), entry_path_.size());
    // The path is padded to a whole block. A path one block plus 10 bytes long gets block size
    // minus 10 zero bytes.
    size_t tail = entry_path_.size() % kTarBlockSize;
    if (tail != 0) evbuffer_add(output, kZeros, kTarBlockSize - tail);
    header_.SetTypeAndSize(kTarTypeFile, stat.length);
  }
  evbuffer_add(output, header_.data(), kTarBlockSize);
  return ERR_AGAIN;
}

err_t TarWriter::WriteData(evbuffer* output) {
  if (remaining_ > 0) {
    size_t piece = remaining_ < static_cast<int64_t>(kPieceSize) ? static_cast<size_t>(remaining_)
                                                                 : kPieceSize;
    evbuffer_iovec extents[2];
    // Up to two extents may come back, and the loop reads into each in turn until the piece is
    // filled.
    int count = evbuffer_reserve_space(output, static_cast<ev_ssize_t>(piece), extents, 2);
    if (count <= 0) {
      QN_LOG_ERROR("Reserve space of evbuffer fail.");
      return Fail(ERR_LIBEVENT);
    }
    size_t left = piece;
    int used = 0;
    for (; used < count && left > 0; ++used) {
      size_t want = extents[used].iov_len < left ? extents[used].iov_len : left;
      size_t got = file_.Read(extents[used].iov_base, want);
      if (got != want) {
        QN_LOG_ERROR("Read file(%s) fail: %s", disk_path_.c_str(), OsGetLastErrString());
        return Fail(ERR_OS_IO);
      }
      extents[used].iov_len = got;
      left -= got;
    }
    if (evbuffer_commit_space(output, extents, used) != 0) {
      QN_LOG_ERROR("Evbuffer commit file(%s) content fail.", disk_path_.c_str());
      return Fail(ERR_LIBEVENT);
    }
    // Example: a 150000-byte file goes out as 65536, 65536 and 18928 bytes over three steps.
    remaining_ -= static_cast<int64_t>(piece);
    if (delegate_ != nullptr) delegate_->OnBytesTransferred(static_cast<int64_t>(piece));
    if (remaining_ > 0) return ERR_AGAIN;
  }
  // A zero-length file reaches this point on its first data step and is closed without any read.
  file_.Close();
  if (delegate_ != nullptr) delegate_->OnFileEnd(disk_path_, entry_path_);
  state_ = kBetweenFiles;
  return ERR_AGAIN;
}

err_t TarWriter::Fail(err_t error) {
  file_.Close();
  state_ = kFailed;
  return error;
}

}  // namespace qn
