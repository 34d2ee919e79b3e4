/*
 * Holds the files of a tar push in four parallel vectors and hands them out one by one to the
 * owned TarWriter. The writer streams the request body and reports back through the delegate
 * callbacks here. Files are added before the request starts, and NextFile walks them by
 * next_index_. The head counts every file except the meta entry. A 200 answer gets a parser that
 * expects no body.
 */
#include "kernel/libevent/TarSendTask.h"

#include "kernel/libevent/EmptyResponseParser.h"
#include "kernel/libevent/ErrorResponseParser.h"
#include "kernel/libevent/TarPutRequestParser.h"
#include "kernel/transfer/ITaskMonitor.h"
#include "kernel/utils/Log.h"

namespace qn {

TarSendTask::TarSendTask(TransferServer2* server, ITaskMonitor* monitor, int local_tree_id,
                         const std::string& remote_tree_uuid, const std::string& remote_address,
                         const char* request_line)
    : TransferTask(server, remote_address, local_tree_id, remote_tree_uuid),
      request_line_(request_line),
      monitor_(monitor),
      tar_writer_(new TarWriter(this, this)) {}

TarSendTask::~TarSendTask() = default;

void TarSendTask::AddFile(const std::string& local_path, const std::string& tar_path,
                          const std::string& alias, int64_t length) {
  local_paths_.push_back(local_path);
  tar_paths_.push_back(tar_path);
  aliases_.push_back(alias);
  lengths_.push_back(length);
  // Every length counts toward the total, the meta file's too.
  total_size_ += length;
}

void TarSendTask::CreateResponseBodyParser(int status) {
  if (status == 200) {
    response_parser_.reset(new EmptyResponseParser());
  } else {
    response_parser_.reset(new ErrorResponseParser(status));
  }
}

void TarSendTask::WriteRequestHead(bufferevent* bev) {
  int files = 0;
  for (const std::string& path : tar_paths_) {
    // Example: entries meta, /a and /b give a count of 2, while total_size_ still includes the
    // meta length.
    if (path != kPushMetaPath) ++files;
  }
  WriteHeadLines(bev, request_line_, always_local_tree_uuid_ || local_tree_id() != -1,
                 total_size_, files);
}

err_t TarSendTask::WriteRequestBody(bufferevent* bev) {
  if (!tar_writer_) return ERR_GENERAL;
  return tar_writer_->Write(bev);
}

void TarSendTask::Finish(bufferevent* bev, err_t result) {
  // Once the writer is dropped, any later WriteRequestBody returns ERR_GENERAL.
  tar_writer_.reset();
  TransferTask::Finish(bev, result);
}

bool TarSendTask::NextFile(std::string* disk_path, std::string* entry_path, std::string* alias,
                           int64_t* length) {
  // Once all entries are handed out, the writer gets false and ends the stream with success.
  // next_index_ never rewinds.
  if (next_index_ >= tar_paths_.size()) return false;
  *disk_path = local_paths_[next_index_];
  *entry_path = tar_paths_[next_index_];
  *alias = aliases_[next_index_];
  *length = lengths_[next_index_];
  ++next_index_;
  return true;
}

bool TarSendTask::WritingMeta() const {
  // next_index_ already points past the entry handed out last, so the entry being written sits at
  // next_index_ - 1. Before the first hand-out there is no such entry.
  return next_index_ > 0 && tar_paths_[next_index_ - 1] == kPushMetaPath;
}

void TarSendTask::OnFileBegin(const std::string& /*disk_path*/, const std::string& entry_path) {
  QN_LOG_INFO("begin transfer file: %s", entry_path.c_str());
  if (monitor_ != nullptr && entry_path != kPushMetaPath) monitor_->OnFileWillTransfer(entry_path);
}

void TarSendTask::OnFileEnd(const std::string& /*disk_path*/, const std::string& entry_path) {
  QN_LOG_INFO("end transfer file: %s", entry_path.c_str());
  if (monitor_ != nullptr && entry_path != kPushMetaPath) monitor_->OnFileTransferred(1);
}

void TarSendTask::OnFileSkip(const std::string& /*disk_path*/, const std::string& entry_path) {
  QN_LOG_INFO("skip transfer file: %s", entry_path.c_str());
  // Skipped files are counted even for the meta entry; only the monitor report leaves it out.
  ++files_skipped_;
  if (monitor_ != nullptr && entry_path != kPushMetaPath) monitor_->OnFileSkipped(1);
}

void TarSendTask::OnBytesTransferred(int64_t bytes) {
  if (monitor_ != nullptr && !(hide_meta_bytes_ && WritingMeta())) {
    monitor_->OnByteTransferred(bytes);
  }
}

void TarSendTask::OnBytesSkipped(int64_t bytes) {
  if (monitor_ != nullptr && !(hide_meta_bytes_ && WritingMeta())) monitor_->OnByteSkipped(bytes);
}

}  // namespace qn
