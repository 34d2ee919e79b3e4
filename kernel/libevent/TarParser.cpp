#include "kernel/libevent/TarParser.h"

#include <errno.h>
#include <event2/buffer.h>
#include <event2/bufferevent.h>
#include <openssl/evp.h>

#include "kernel/platform/OsFileSystem.h"
#include "kernel/platform/OsPath.h"
#include "kernel/platform/OsPlatform.h"
#include "kernel/utils/Log.h"
#include "kernel/utils/PeerInput.h"
#include "kernel/utils/StringUtils.h"

namespace qn {

TarParser::TarParser(ITarParserDataSource* source, ITarParserDelegate* delegate)
    : source_(source), delegate_(delegate), sha1_(EVP_MD_CTX_new()) {}

TarParser::~TarParser() { EVP_MD_CTX_free(sha1_); }

err_t TarParser::Parse(bufferevent* bev) { return ParseBuffer(bufferevent_get_input(bev)); }

err_t TarParser::Finish(bufferevent* bev) { return FinishBuffer(bufferevent_get_input(bev)); }

err_t TarParser::ParseBuffer(evbuffer* input) {
  for (;;) {
    switch (state_) {
      case kReadingHeader: {
        err_t result = ReadHeader(input);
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
  if (ParseBuffer(input) != ERR_AGAIN) {
    state_ = kFailed;
    return ERR_INVALID_MSG;
  }
  bool clean = false;
  if (state_ == kReadingHeader) {
    clean = header_state_ == kExpectHeader && evbuffer_get_length(input) == 0;
  } else {
    QN_LOG_ERROR("uncompleted tar data recevied.");
  }
  if (!clean) {
    // A partly written file stays where it is; the owner removes it.
    file_.Close();
    opened_ = false;
    error_ = ERR_TAR;
    state_ = kFailed;
    return ERR_TAR;
  }
  state_ = kFinished;
  return ERR_SUCCESS;
}

err_t TarParser::ReadHeader(evbuffer* input) {
  while (header_state_ != kHeaderComplete) {
    if (evbuffer_get_length(input) < kTarBlockSize) return ERR_AGAIN;
    if (header_state_ == kReadingLongName) {
      evbuffer_remove(input, &long_name_[long_name_copied_], kTarBlockSize);
      long_name_copied_ += kTarBlockSize;
      if (long_name_copied_ == long_name_.size()) header_state_ = kExpectHeaderAfterLongName;
      continue;
    }
    evbuffer_remove(input, header_.data(), kTarBlockSize);
    err_t result = CheckHeader();
    if (result != ERR_SUCCESS) return result;
    if (header_state_ == kExpectHeader && header_.TypeFlag() == kTarTypeLongName) {
      int64_t length = header_.Size();
      if (length > static_cast<int64_t>(kMaxTarLongNameLength)) {
        QN_LOG_ERROR("Tar long name of %lld bytes is longer than %zu, refused.",
                     static_cast<long long>(length), kMaxTarLongNameLength);
        return ERR_TAR;
      }
      has_long_name_ = true;
      long_name_length_ = static_cast<size_t>(length);
      long_name_.assign((long_name_length_ + kTarBlockSize - 1) / kTarBlockSize * kTarBlockSize,
                        '\0');
      long_name_copied_ = 0;
      header_state_ = long_name_.empty() ? kExpectHeaderAfterLongName : kReadingLongName;
    } else {
      header_state_ = kHeaderComplete;
    }
  }
  return ERR_SUCCESS;
}

err_t TarParser::CheckHeader() {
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
  if (delegate_ != nullptr) delegate_->OnFileBegin(target_path_, entry_path_);

  expected_ = header_.Size();
  opened_ = false;
  if (!IsValidPeerPath(entry_path_)) {
    QN_LOG_WARN("Tar entry path(%s) is not a valid tree path. Skip.",
                TarHeader::Printable(entry_path_).c_str());
    return ERR_SUCCESS;
  }
  std::string directory = OsDirName(target_path_);
  if (OsCreateDirectory(directory, true) != 0) {
    QN_LOG_ERROR("Mkdirhier(%s) fail: %s", directory.c_str(), OsGetLastErrString());
    return ERR_OS_IO;
  }
  if (file_.Open(target_path_, "wb") != 0) {
    QN_LOG_WARN("Open file(%s) fail: %s. Try Skip.", target_path_.c_str(), OsGetLastErrString());
    return ERR_SUCCESS;
  }
  opened_ = true;
  hash_in_pipeline_ = expected_ >= kBackgroundHashSize && StartPipeline();
  if (hash_in_pipeline_) {
    pipeline_->Begin();
  } else {
    EVP_DigestInit_ex(sha1_, EVP_sha1(), nullptr);
  }
  return ERR_SUCCESS;
}

bool TarParser::StartPipeline() {
  if (pipeline_) return true;
  auto pipeline = std::make_unique<Sha1Pipeline>();
  if (!pipeline->Start()) return false;  // hashed here instead
  pipeline_ = std::move(pipeline);
  return true;
}

err_t TarParser::ReadData(evbuffer* input) {
  while (expected_ > 0) {
    if (evbuffer_get_length(input) == 0) return ERR_AGAIN;
    evbuffer_iovec extent;
    if (evbuffer_peek(input, -1, nullptr, &extent, 1) < 1) return ERR_AGAIN;
    size_t piece = extent.iov_len;
    if (static_cast<int64_t>(piece) > expected_) piece = static_cast<size_t>(expected_);
    bool moved = false;
    if (opened_) {
      size_t written = file_.Write(extent.iov_base, piece);
      if (written == piece && hash_in_pipeline_) {
        pipeline_->Add(input, piece);  // takes the bytes out of |input|
        moved = true;
      } else if (written == piece) {
        EVP_DigestUpdate(sha1_, extent.iov_base, piece);
      } else if (errno == ENOSPC || errno == EDQUOT) {
        QN_LOG_ERROR("Disk has no space to write data.");
        return ERR_OS_IO;
      } else {
        // The entry can no longer be whole: drop what was written and
        // consume the rest of its data.
        QN_LOG_ERROR("Write data to file(%s) fail: %s", target_path_.c_str(),
                     OsGetLastErrString());
        DropEntry();
      }
    }
    if (!moved) evbuffer_drain(input, piece);
    expected_ -= static_cast<int64_t>(piece);
    if (delegate_ != nullptr) {
      delegate_->OnBytesTransferred(target_path_, entry_path_, static_cast<int64_t>(piece));
    }
  }
  return ERR_SUCCESS;
}

void TarParser::EndEntry() {
  if (opened_) {
    file_.Close();
    if (hash_in_pipeline_) {
      sha1_hex_ = pipeline_->Finish();
      hash_in_pipeline_ = false;
    } else {
      unsigned char digest[EVP_MAX_MD_SIZE];
      unsigned int digest_length = 0;
      EVP_DigestFinal_ex(sha1_, digest, &digest_length);
      HexEncode('x', std::string(reinterpret_cast<char*>(digest), digest_length), &sha1_hex_);
    }
    opened_ = false;
    if (delegate_ != nullptr) delegate_->OnFileEnd(target_path_, entry_path_, sha1_hex_);
  } else if (delegate_ != nullptr) {
    delegate_->OnFileSkip(target_path_, entry_path_);
  }
  ResetHeaderReader();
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
  OsDeleteFile(target_path_, false);
  opened_ = false;
  if (hash_in_pipeline_) {
    pipeline_->Finish();  // the digest of a dropped entry is of no use
    hash_in_pipeline_ = false;
  }
}

err_t TarParser::Fail(err_t error) {
  error_ = error;
  state_ = kFailed;
  return error;
}

}  // namespace qn
