/*
 * Runs a state machine that alternates between reading a tar header (with an optional long-name
 * record in front of it) and copying the entry's data into its file. While it writes, it hashes
 * those bytes with SHA-1, either inline through sha1_ or on Sha1Pipeline threads for entries of
 * kBackgroundHashSize or more. Parse first consumes what the event loop has buffered, then pulls
 * more straight from the socket in large reads while bytes are still needed. Every delegate call
 * goes through Report or ReportEnd. Once one end report waits for a pipeline digest, later calls
 * are queued in pending_ and DeliverPending replays them in order.
 */
#include "kernel/libevent/TarParser.h"

#include <errno.h>
#include <fcntl.h>
#include <unistd.h>
#include <sys/uio.h>
#include <event2/buffer.h>
#include <event2/bufferevent.h>
#include <event2/event.h>
#include <openssl/evp.h>

#include "kernel/platform/OsFileSystem.h"
#include "kernel/platform/OsPath.h"
#include "kernel/platform/OsPlatform.h"
#include "kernel/utils/Log.h"
#include "kernel/utils/PeerInput.h"
#include "kernel/utils/StringUtils.h"

namespace qn {

namespace {

// Most bytes moved from the socket by one read of Parse (a buffer piece of
// 256 KiB with its header).
constexpr size_t kSocketReadSize = (size_t{256} << 10) - 512;
// Most such reads in one call of Parse, so that other connections of the
// event loop get their turn.
constexpr int kMaxSocketReads = 16;
// Most buffer pieces written to a file by one call.
constexpr int kMaxWriteExtents = 64;
// Most delegate calls queued behind a digest before the parser waits for it.
constexpr size_t kMaxPendingCalls = 65536;

// Writes |extents| to |fd|; the count of bytes written (short only on failure).
size_t WriteExtents(int fd, const evbuffer_iovec* extents, int count) {
  // The caller keeps count at or below kMaxWriteExtents (ReadData clamps it), so this fixed array
  // holds every piece.
  iovec vectors[kMaxWriteExtents];
  for (int i = 0; i < count; ++i) {
    vectors[i].iov_base = extents[i].iov_base;
    vectors[i].iov_len = extents[i].iov_len;
  }
  size_t done = 0;
  int first = 0;
  while (first < count) {
    ssize_t n = writev(fd, vectors + first, count - first);
    // A signal interrupted the call before any byte moved, so the same vectors are retried.
    if (n < 0 && errno == EINTR) continue;
    // Zero or an error ends the loop; the short total tells the caller to look at errno.
    if (n <= 0) break;
    done += static_cast<size_t>(n);
    // Skips the vectors written in full, then moves into a partly written one. For example,
    // vectors of 100 and 200 bytes with n = 150 leave first = 1, pointing 50 bytes into the second
    // vector with 150 bytes left.
    size_t left = static_cast<size_t>(n);
    while (first < count && left >= vectors[first].iov_len) left -= vectors[first++].iov_len;
    if (left > 0) {
      vectors[first].iov_base = static_cast<char*>(vectors[first].iov_base) + left;
      vectors[first].iov_len -= left;
    }
  }
  return done;
}

}  // namespace

// The SHA-1 context is allocated once and reused for every entry hashed inline; EVP_DigestInit_ex
// resets it for each entry.
TarParser::TarParser(ITarParserDataSource* source, ITarParserDelegate* delegate)
    : source_(source), delegate_(delegate), sha1_(EVP_MD_CTX_new()) {}

TarParser::~TarParser() { EVP_MD_CTX_free(sha1_); }

err_t TarParser::Parse(bufferevent* bev) {
  evbuffer* input = bufferevent_get_input(bev);
  err_t result = ParseBuffer(input);
  // Direct socket reads run only while the parser still needs bytes and the previous read brought
  // some; kMaxSocketReads bounds them per call.
  for (int round = 0; result == ERR_AGAIN && round < kMaxSocketReads && ReadSocket(bev, input);
       ++round) {
    result = ParseBuffer(input);
  }
  return result;
}

err_t TarParser::Finish(bufferevent* bev) { return FinishBuffer(bufferevent_get_input(bev)); }

bool TarParser::ReadSocket(bufferevent* bev, evbuffer* input) {
  // The event loop reads a socket a few KiB at a time. Only a plain socket
  // connection that is reading is read here.
  if (bufferevent_get_underlying(bev) != nullptr) return false;
  if ((bufferevent_get_enabled(bev) & EV_READ) == 0) return false;
  evutil_socket_t socket = bufferevent_getfd(bev);
  if (socket < 0) return false;
  // A connection's input takes bytes at its end only while it is thawed,
  // as the event loop's own read does.
  evbuffer_unfreeze(input, 0);
  bool got_some = false;
  evbuffer_iovec extents[2];
  // Two extents come back when the reserved space spans the buffer's last chain and a new one.
  int count = evbuffer_reserve_space(input, kSocketReadSize, extents, 2);
  if (count > 0) {
    iovec vectors[2];
    for (int i = 0; i < count; ++i) {
      vectors[i].iov_base = extents[i].iov_base;
      vectors[i].iov_len = extents[i].iov_len;
    }
    // Nothing more now, the end or an error: the event loop sees them.
    ssize_t got = readv(socket, vectors, count);
    // A failed or empty read commits nothing. Otherwise each extent is trimmed to the bytes that
    // landed: extents of 100 and 300 with got = 250 commit 100 and 150.
    size_t left = got > 0 ? static_cast<size_t>(got) : 0;
    int used = 0;
    for (; used < count && left > 0; ++used) {
      if (extents[used].iov_len > left) extents[used].iov_len = left;
      left -= extents[used].iov_len;
    }
    got_some = evbuffer_commit_space(input, extents, used) == 0 && got > 0;
  }
  // The end is frozen again, so the buffer is back in the state the bufferevent keeps between its
  // own reads.
  evbuffer_freeze(input, 0);
  return got_some;
}

err_t TarParser::ParseBuffer(evbuffer* input) {
  err_t result = Step(input);
  // On ERR_AGAIN, queued calls whose digests are already done are made without blocking; failures
  // have their queue drained in Fail.
  if (result == ERR_AGAIN) DeliverPending(false);
  return result;
}

err_t TarParser::Step(evbuffer* input) {
  for (;;) {
    // Cycles header, data, header and so on until the bytes run out (ERR_AGAIN) or a step fails.
    // In kFailed every later call returns the stored error.
    switch (state_) {
      case kReadingHeader: {
        err_t result = ReadHeader(input);
        // Only real errors go through Fail, which records them and moves the state to kFailed.
        if (result != ERR_SUCCESS) return result == ERR_AGAIN ? result : Fail(result);
        result = BeginEntry();
        if (result != ERR_SUCCESS) return Fail(result);
        state_ = kReadingData;
        break;
      }
      case kReadingData: {
        err_t result = ReadData(input);
        if (result != ERR_SUCCESS) return result == ERR_AGAIN ? result : Fail(result);
        EndEntry();
        state_ = kReadingHeader;
        break;
      }
      case kFinished:
        return ERR_SUCCESS;
      default:
        return error_;
    }
  }
}

err_t TarParser::FinishBuffer(evbuffer* input) {
  // Bytes that arrived together with the end are parsed first. Any result but ERR_AGAIN means the
  // stream had already failed or finished, which is reported as ERR_INVALID_MSG.
  if (ParseBuffer(input) != ERR_AGAIN) {
    state_ = kFailed;
    DeliverPending(true);
    return ERR_INVALID_MSG;
  }
  bool clean = false;
  if (state_ == kReadingHeader) {
    // Clean only between entries, with no half-read long name and no leftover bytes.
    clean = header_state_ == kExpectHeader && evbuffer_get_length(input) == 0;
  } else {
    QN_LOG_ERROR("uncompleted tar data recevied.");
  }
  if (!clean) {
    // A partly written file stays where it is; the owner removes it.
    file_.Close();
    opened_ = false;
    // The unfinished entry's pipeline digest would never be ended, so it is dropped.
    if (hash_in_pipeline_) {
      pipeline_->Drop(digest_);
      hash_in_pipeline_ = false;
    }
    // Stored so that later Step calls in kFailed return ERR_TAR.
    error_ = ERR_TAR;
    state_ = kFailed;
    DeliverPending(true);
    return ERR_TAR;
  }
  state_ = kFinished;
  DeliverPending(true);
  return ERR_SUCCESS;
}

err_t TarParser::ReadHeader(evbuffer* input) {
  while (header_state_ != kHeaderComplete) {
    // Headers and long-name data come in whole kTarBlockSize blocks; a partial block stays in the
    // buffer until the rest of it arrives.
    if (evbuffer_get_length(input) < kTarBlockSize) return ERR_AGAIN;
    if (header_state_ == kReadingLongName) {
      // long_name_ was sized to a multiple of the block size, so each copy fits and the last one
      // ends exactly at its size.
      evbuffer_remove(input, &long_name_[long_name_copied_], kTarBlockSize);
      long_name_copied_ += kTarBlockSize;
      if (long_name_copied_ == long_name_.size()) header_state_ = kExpectHeaderAfterLongName;
      continue;
    }
    evbuffer_remove(input, header_.data(), kTarBlockSize);
    err_t result = CheckHeader();
    if (result != ERR_SUCCESS) return result;
    // A long-name record counts only as the first header of an entry. A second one after a long
    // name reaches kHeaderComplete and is taken as the entry header itself.
    if (header_state_ == kExpectHeader && header_.TypeFlag() == kTarTypeLongName) {
      int64_t length = header_.Size();
      // This bounds the allocation that is made from a size sent by the peer.
      if (length > static_cast<int64_t>(kMaxTarLongNameLength)) {
        QN_LOG_ERROR("Tar long name of %lld bytes is longer than %zu, refused.",
                     static_cast<long long>(length), kMaxTarLongNameLength);
        return ERR_TAR;
      }
      has_long_name_ = true;
      long_name_length_ = static_cast<size_t>(length);
      // Rounded up to whole blocks: with 512-byte blocks, a 600-byte name reserves 1024 bytes and
      // reads two blocks, and BeginEntry keeps the first 600.
      long_name_.assign((long_name_length_ + kTarBlockSize - 1) / kTarBlockSize * kTarBlockSize,
                        '\0');
      long_name_copied_ = 0;
      // A zero-length long name has no data blocks, so the next block is already the entry header.
      header_state_ = long_name_.empty() ? kExpectHeaderAfterLongName : kReadingLongName;
    } else {
      header_state_ = kHeaderComplete;
    }
  }
  return ERR_SUCCESS;
}

err_t TarParser::CheckHeader() {
  // A negative size would break the byte countdown in ReadData.
  if (!header_.IsChecksumValid() || header_.Size() < 0) {
    QN_LOG_ERROR("Read file header fail.");
    QN_LOG_ERROR("%s", header_.Describe().c_str());
    return ERR_TAR;
  }
  return ERR_SUCCESS;
}

err_t TarParser::BeginEntry() {
  entry_path_ = has_long_name_ ? long_name_.substr(0, long_name_length_) : header_.Path();
  target_path_ = source_->GetDataPath(entry_path_);
  source_->GetAlias(entry_path_);  // the platform layer takes no alias
  // The new entry gets new shared names; queued calls of the previous entry keep theirs through
  // their own shared_ptr.
  names_.reset();
  // An earlier entry of the same file is reported before it is written
  // again.
  if (IsQueued(target_path_)) DeliverPending(true);
  Report(kReportBegin, 0);

  // expected_ is set even for an entry that will be skipped, so ReadData still consumes its data.
  expected_ = header_.Size();
  opened_ = false;
  // A refused path skips the entry instead of failing the stream: with opened_ false its data are
  // drained, and EndEntry reports OnFileSkip.
  if (!IsValidPeerPath(entry_path_)) {
    QN_LOG_WARN("Tar entry path(%s) is not a valid tree path. Skip.",
                TarHeader::Printable(entry_path_).c_str());
    return ERR_SUCCESS;
  }
  // Only a directory that cannot be made fails the stream.
  if (!OpenEntryDirectory()) return ERR_OS_IO;
  if (file_.OpenAt(entry_dir_, entry_name_, "wb") != 0) {
    QN_LOG_WARN("Open file(%s) fail: %s. Try Skip.", target_path_.c_str(), OsGetLastErrString());
    return ERR_SUCCESS;
  }
  opened_ = true;
  // Large entries go to the pipeline once it has started. Any zero digest, whether from a small
  // entry, a pipeline that will not start or Begin, means the entry is hashed inline.
  digest_ = expected_ >= kBackgroundHashSize && StartPipeline() ? pipeline_->Begin() : 0;
  hash_in_pipeline_ = digest_ != 0;
  if (!hash_in_pipeline_) EVP_DigestInit_ex(sha1_, EVP_sha1(), nullptr);  // hashed here
  return ERR_SUCCESS;
}

bool TarParser::OpenEntryDirectory() {
  std::string root = source_->GetDataRoot();
  std::string directory;
  bool made;
  if (root.empty()) {
    directory = OsDirName(target_path_);
    // With no '/', rfind gives npos and npos + 1 wraps to 0, so the whole path is the name.
    entry_name_ = target_path_.substr(target_path_.rfind('/') + 1);
    made = OsCreateDirectory(directory, true) == 0 &&
           OsOpenDirectoryBelow(directory, std::string(), false, false, &entry_dir_) == 0;
  } else {
    // A valid entry path: "/", then segments without "." or "..".
    size_t cut = entry_path_.rfind('/');
    // For example, entry path /a/b/c.txt under root /tmp/x gives below = /a/b, name c.txt and
    // directory /tmp/x/a/b.
    std::string below = entry_path_.substr(0, cut);
    entry_name_ = entry_path_.substr(cut + 1);
    directory = root + below;
    // Entries of one folder follow each other: its handle serves them all.
    // The parser never removes a folder, so the handle stays the folder's.
    if (entry_dir_.IsOpen() && directory == entry_dir_path_) return true;
    made = OsOpenDirectoryBelow(root, below, true, true, &entry_dir_) == 0;
  }
  // Only a directory below the root is cached; with no root the handle is reopened for every
  // entry.
  entry_dir_path_ = made && !root.empty() ? directory : std::string();
  if (!made) {
    QN_LOG_ERROR("Mkdirhier(%s) fail: %s", directory.c_str(), OsGetLastErrString());
  }
  return made;
}

bool TarParser::StartPipeline() {
  // The pipeline is made once and kept for later large entries; after a failed start, the next
  // large entry tries again.
  if (pipeline_) return true;
  auto pipeline = std::make_unique<Sha1Pipeline>();
  if (!pipeline->Start()) return false;  // hashed here instead
  pipeline_ = std::move(pipeline);
  return true;
}

err_t TarParser::ReadData(evbuffer* input) {
  evbuffer_iovec extents[kMaxWriteExtents];
  // Each round writes at most kMaxWriteExtents pieces and never more than expected_, so the next
  // entry's header stays in the buffer.
  while (expected_ > 0) {
    size_t available = evbuffer_get_length(input);
    if (available == 0) return ERR_AGAIN;
    size_t want = available;
    if (static_cast<int64_t>(want) > expected_) want = static_cast<size_t>(expected_);
    int count = evbuffer_peek(input, static_cast<ev_ssize_t>(want), nullptr, extents,
                              kMaxWriteExtents);
    if (count < 1) return ERR_AGAIN;
    // evbuffer_peek returns the count it would need, which can exceed the number of pieces it
    // filled.
    if (count > kMaxWriteExtents) count = kMaxWriteExtents;
    size_t batch = 0;
    int pieces = 0;
    for (; pieces < count && batch < want; ++pieces) {
      // The last piece is trimmed so that batch reaches want: want = 300 over pieces of 256 and
      // 256 gives 256 and 44.
      if (extents[pieces].iov_len > want - batch) extents[pieces].iov_len = want - batch;
      batch += extents[pieces].iov_len;
    }
    // Pieces up to |whole| were written; the piece |whole| failed.
    int whole = pieces;
    size_t whole_bytes = batch;
    int write_error = 0;
    if (opened_) {
      size_t written = WriteExtents(file_.fd(), extents, pieces);
      if (written < batch) {
        write_error = errno;
        whole = 0;
        whole_bytes = 0;
        // Counts the pieces written in full; because written < batch, the count stops inside the
        // batch.
        while (whole_bytes + extents[whole].iov_len <= written) {
          whole_bytes += extents[whole++].iov_len;
        }
      }
      // Only whole pieces are hashed and removed from the buffer, so the digest never holds bytes
      // that are missing from the file.
      if (hash_in_pipeline_) {
        if (whole_bytes > 0) pipeline_->Add(digest_, input, whole_bytes);  // takes them out
      } else {
        for (int i = 0; i < whole; ++i) {
          EVP_DigestUpdate(sha1_, extents[i].iov_base, extents[i].iov_len);
        }
        evbuffer_drain(input, whole_bytes);
      }
    } else {
      // The data of a skipped entry are only drained.
      evbuffer_drain(input, batch);
    }
    // expected_ and progress advance by whole pieces only.
    for (int i = 0; i < whole; ++i) {
      expected_ -= static_cast<int64_t>(extents[i].iov_len);
      Report(kReportBytes, static_cast<int64_t>(extents[i].iov_len));
    }
    if (whole == pieces) continue;
    errno = write_error;
    // A full disk or quota fails the whole stream instead of skipping the entry.
    if (errno == ENOSPC || errno == EDQUOT) {
      QN_LOG_ERROR("Disk has no space to write data.");
      return ERR_OS_IO;
    }
    // The entry can no longer be whole: drop what was written and consume
    // the rest of its data.
    QN_LOG_ERROR("Write data to file(%s) fail: %s", target_path_.c_str(), OsGetLastErrString());
    DropEntry();
    // The unwritten rest of this round is drained and counted. Later rounds see opened_ false and
    // drain the remainder, and EndEntry then reports a skip.
    evbuffer_drain(input, batch - whole_bytes);
    for (int i = whole; i < pieces; ++i) {
      expected_ -= static_cast<int64_t>(extents[i].iov_len);
      Report(kReportBytes, static_cast<int64_t>(extents[i].iov_len));
    }
  }
  return ERR_SUCCESS;
}

void TarParser::EndEntry() {
  if (opened_) {
    file_.Close();
    opened_ = false;
    if (hash_in_pipeline_) {
      hash_in_pipeline_ = false;
      // Ending the digest marks the pipeline's input as complete. ReportEnd then delivers at once
      // if the digest is already done, or queues the call.
      pipeline_->End(digest_);
      ReportEnd(digest_, std::string());
    } else {
      unsigned char digest[EVP_MAX_MD_SIZE];
      unsigned int digest_length = 0;
      EVP_DigestFinal_ex(sha1_, digest, &digest_length);
      HexEncode('x', std::string(reinterpret_cast<char*>(digest), digest_length), &sha1_hex_);
      ReportEnd(0, sha1_hex_);
    }
  } else {
    Report(kReportSkip, 0);
  }
  // Clears the long name so that the next entry's header is read from scratch.
  ResetHeaderReader();
}

void TarParser::Report(ReportKind kind, int64_t bytes) {
  if (delegate_ == nullptr) return;
  // Once anything is queued, every later call queues too, which keeps the calls in stream order.
  if (!pending_.empty()) {
    Queue(kind, bytes, 0, std::string());
  } else if (kind == kReportBegin) {
    delegate_->OnFileBegin(target_path_, entry_path_);
  } else if (kind == kReportBytes) {
    delegate_->OnBytesTransferred(target_path_, entry_path_, bytes);
  } else {
    delegate_->OnFileSkip(target_path_, entry_path_);
  }
}

void TarParser::ReportEnd(uint64_t digest, const std::string& sha1) {
  if (delegate_ == nullptr) {
    // With no delegate, the pipeline digest is dropped so that it is not left open.
    if (digest != 0) pipeline_->Drop(digest);  // nobody wants it
    return;
  }
  // Delivered directly only when nothing waits ahead of it and its digest, if it has one, is done.
  if (pending_.empty() && (digest == 0 || pipeline_->IsDone(digest))) {
    delegate_->OnFileEnd(target_path_, entry_path_,
                         digest == 0 ? sha1 : pipeline_->Finish(digest));
    return;
  }
  Queue(kReportEnd, 0, digest, sha1);
}

void TarParser::Queue(ReportKind kind, int64_t bytes, uint64_t digest, const std::string& sha1) {
  // The names are made at most once per entry (BeginEntry resets them) and shared by all of that
  // entry's queued calls.
  if (!names_) names_ = std::make_shared<const EntryNames>(EntryNames{target_path_, entry_path_});
  pending_.push_back(PendingCall{kind, names_, bytes, digest, sha1});
  // Past kMaxPendingCalls the parser blocks on the digests, which bounds the queue's memory.
  if (pending_.size() > kMaxPendingCalls) DeliverPending(true);
}

void TarParser::DeliverPending(bool wait) {
  while (!pending_.empty()) {
    PendingCall& front = pending_.front();
    if (front.digest != 0) {
      // Without waiting, delivery stops at the first end report whose digest is not done, so no
      // later call overtakes it.
      if (!wait && !pipeline_->IsDone(front.digest)) return;
      front.sha1 = pipeline_->Finish(front.digest);
      front.digest = 0;
    }
    PendingCall call = std::move(front);
    pending_.pop_front();
    Deliver(call);
  }
}

void TarParser::Deliver(const PendingCall& call) {
  const std::string& target = call.names->target_path;
  const std::string& entry = call.names->entry_path;
  switch (call.kind) {
    case kReportBegin:
      delegate_->OnFileBegin(target, entry);
      break;
    case kReportBytes:
      delegate_->OnBytesTransferred(target, entry, call.bytes);
      break;
    case kReportEnd:
      delegate_->OnFileEnd(target, entry, call.sha1);
      break;
    case kReportSkip:
      delegate_->OnFileSkip(target, entry);
      break;
  }
}

bool TarParser::IsQueued(const std::string& target_path) const {
  for (const PendingCall& call : pending_) {
    // Only end reports are matched.
    if (call.kind == kReportEnd && call.names->target_path == target_path) return true;
  }
  return false;
}

void TarParser::ResetHeaderReader() {
  header_state_ = kExpectHeader;
  has_long_name_ = false;
  long_name_.clear();
  long_name_length_ = 0;
  long_name_copied_ = 0;
}

void TarParser::DropEntry() {
  if (!opened_) return;
  file_.Close();
  // Removes the partial file by its name inside the directory handle it was opened through.
  unlinkat(entry_dir_.fd(), entry_name_.c_str(), 0);
  opened_ = false;
  if (hash_in_pipeline_) {
    pipeline_->Drop(digest_);  // the digest of a dropped entry is of no use
    hash_in_pipeline_ = false;
  }
}

err_t TarParser::Fail(err_t error) {
  error_ = error;
  state_ = kFailed;
  // The current entry's pipeline digest would never be ended, so it is dropped.
  if (hash_in_pipeline_) {
    pipeline_->Drop(digest_);
    hash_in_pipeline_ = false;
  }
  // The entries completed before the failure are reported before it.
  DeliverPending(true);
  return error;
}

}  // namespace qn
