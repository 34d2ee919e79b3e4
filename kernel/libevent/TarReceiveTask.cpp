/*
 * Builds the "GET tar" request from the wanted paths and turns the parsed tar answer into reports.
 * The head carries the total size and the path count, and the body carries a serialized protobuf
 * list of the paths. A 200 status gets a tar parser that calls back into this task as both
 * delegate and data source; any other status gets an error parser. Each entry callback leaves the
 * meta path out of the monitor's reports, while the handler still hears of every finished entry,
 * the meta file included.
 */
#include "kernel/libevent/TarReceiveTask.h"

#include <event2/buffer.h>
#include <event2/bufferevent.h>

#include "kernel/libevent/ErrorResponseParser.h"
#include "kernel/libevent/TarGetResponseParser.h"
#include "kernel/libevent/TarHeader.h"
#include "kernel/libevent/TarPutRequestParser.h"
#include "kernel/transfer/IGetHandler.h"
#include "kernel/transfer/ITaskMonitor.h"
#include "kernel/utils/Log.h"
#include "transfer.pb.h"

namespace qn {

TarReceiveTask::TarReceiveTask(TransferServer2* server, ITaskMonitor* monitor, int local_tree_id,
                               const std::string& remote_tree_uuid,
                               const std::string& remote_address)
    : TransferTask(server, remote_address, local_tree_id, remote_tree_uuid), monitor_(monitor) {}

void TarReceiveTask::AddLength(const std::string& relative_path, int64_t length) {
  // Example: lengths 10 and 20 plus the meta file give a total of 30, because the meta file's own
  // length never counts.
  if (relative_path != kPushMetaPath) total_size_ += length;
}

void TarReceiveTask::CreateResponseBodyParser(int status) {
  if (status == 200) {
    response_parser_.reset(new TarGetResponseParser(this, this));
  } else {
    response_parser_.reset(new ErrorResponseParser(status));
  }
}

void TarReceiveTask::WriteRequestHead(bufferevent* bev) {
  // The uuid line is written when the flag asks for it or a local tree id is set (not -1). The
  // file count is the size of paths_, so every listed path counts.
  WriteHeadLines(bev, "GET tar HTTP/1.1", always_local_tree_uuid_ || local_tree_id() != -1,
                 total_size_, static_cast<int>(paths_.size()));
}

err_t TarReceiveTask::WriteRequestBody(bufferevent* bev) {
  TarGetFileList list;
  for (const std::string& path : paths_) list.add_relative_paths(path);
  std::string body;
  // A failed serialization returns ERR_INVALID_MSG before anything reaches the output buffer.
  if (!list.SerializeToString(&body)) return ERR_INVALID_MSG;
  if (evbuffer_add(bufferevent_get_output(bev), body.data(), body.size()) != 0) {
    return ERR_LIBEVENT;
  }
  return ERR_SUCCESS;
}

std::string TarReceiveTask::GetAlias(const std::string& /*entry_path*/) { return std::string(); }

void TarReceiveTask::OnTarBegin(const std::string& /*text*/) {}

void TarReceiveTask::OnTarEnd(const std::string& /*text*/) {}

void TarReceiveTask::OnFileBegin(const std::string& /*target_path*/,
                                 const std::string& entry_path) {
  QN_LOG_INFO("begin transfer file: %s", TarHeader::Printable(entry_path).c_str());
  if (monitor_ != nullptr && entry_path != kPushMetaPath) monitor_->OnFileWillTransfer(entry_path);
}

void TarReceiveTask::OnFileEnd(const std::string& /*target_path*/, const std::string& entry_path,
                               const std::string& sha1) {
  QN_LOG_INFO("end transfer file: [sha1: %s] %s", sha1.c_str(), entry_path.c_str());
  ++files_received_;
  // The received count and the handler include the meta file; only the monitor leaves it out.
  if (handler_ != nullptr) handler_->OnHandleFile(entry_path, sha1);
  if (monitor_ != nullptr && entry_path != kPushMetaPath) monitor_->OnFileTransferred(1);
}

void TarReceiveTask::OnFileSkip(const std::string& /*target_path*/,
                                const std::string& entry_path) {
  if (monitor_ != nullptr && entry_path != kPushMetaPath) monitor_->OnFileSkipped(1);
}

void TarReceiveTask::OnBytesTransferred(const std::string& /*target_path*/,
                                        const std::string& entry_path, int64_t bytes) {
  if (monitor_ != nullptr && entry_path != kPushMetaPath) monitor_->OnByteTransferred(bytes);
}

}  // namespace qn
