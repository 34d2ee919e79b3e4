/*
 * Feeds an HTTP PUT body to TarParser and serves as both its data source (entries land under a new
 * temporary folder of the tree) and its delegate. Each completed entry goes to a receiver: for an
 * upload, a handler made in the constructor; for a push, one made in OnTarBegin and released in
 * OnTarEnd. The task monitor hears of files begun, bytes, skips and ends, except for the push meta
 * file, whose end instead announces the files it lists. Upload entries that fail are counted and
 * turn the response into a 500.
 */
#include "kernel/libevent/TarPutRequestParser.h"

#include <inttypes.h>

#include "kernel.pb.h"
#include "kernel/libevent/ErrorResponseWriter.h"
#include "kernel/libevent/TarPutResponseWriter.h"
#include "kernel/libevent/TransferSocket.h"
#include "kernel/platform/OsFile.h"
#include "kernel/platform/OsFileStat.h"
#include "kernel/platform/OsFileSystem.h"
#include "kernel/platform/OsPlatform.h"
#include "kernel/transfer/ITaskMonitor.h"
#include "kernel/utils/IPutHandler.h"
#include "kernel/utils/ITreeAgent.h"
#include "kernel/utils/Log.h"
#include "kernel/utils/PeerInput.h"

namespace qn {

err_t ReadPushMeta(const std::string& path, MsgPushSyncMeta* meta) {
  OsFileStat stat;
  if (OsStat(path, &stat) != 0) {
    QN_LOG_ERROR("OsStat(%s) fail : %s", path.c_str(), OsGetLastErrString());
    return ERR_OS_IO;
  }
  // Empty or oversized files are refused before the whole file is read into memory.
  if (stat.length <= 0 || stat.length > kMaxPushMetaLength) {
    QN_LOG_ERROR("Invalid MetaFile length(%" PRId64 ")", stat.length);
    return ERR_OS_IO;
  }
  OsFile file;
  if (file.Open(path, "rb") != 0) {
    QN_LOG_ERROR("Open MetaFile(%s) fail : %s", path.c_str(), OsGetLastErrString());
    return ERR_OS_IO;
  }
  std::string data(static_cast<size_t>(stat.length), '\0');
  size_t read = file.Read(&data[0], data.size());
  if (read != data.size()) {
    QN_LOG_ERROR("Read from (%s) fail, expected len(%" PRId64 ") != len(%zd)", path.c_str(),
                 stat.length, static_cast<ssize_t>(read));
    return ERR_OS_IO;
  }
  if (!meta->ParseFromString(data)) {
    QN_LOG_ERROR("Parse Protobuf from MetaFile(%s) fail.", path.c_str());
    return ERR_INVALID_MSG;
  }
  return ERR_SUCCESS;
}

TarPutRequestParser::TarPutRequestParser(ITreeAgent* agent, const HttpRequestHead& head,
                                         bool upload)
    : agent_(agent),
      upload_(upload),
      tree_uuid_(head.remote_tree_uuid()),
      requester_tree_uuid_(head.local_tree_uuid()) {
  // Without a temporary folder the constructor stops here. No parser is made, so Parse and
  // ParseBody return ERR_GENERAL and ready() is false.
  tmp_dir_ = agent_->GetNewTmpDir(tree_uuid_);
  if (tmp_dir_.empty()) {
    QN_LOG_ERROR("No temporary folder in tree(%s)", tree_uuid_.c_str());
    return;
  }
  monitor_.reset(agent_->CreateTaskMonitor(kTransferDirectionDownload, tree_uuid_,
                                           requester_tree_uuid_, head.total_files(),
                                           head.total_size()));
  // The parser calls back into this object both for data paths and for file events.
  tar_parser_.reset(new TarParser(this, this));
  if (upload_) {
    handler_.reset(agent_->CreateUploadHandler(tree_uuid_, tmp_dir_));
  } else {
    // A push's receiver is made through OnTarBegin, which TarParser never calls itself.
    OnTarBegin(tmp_dir_);
  }
  if (!handler_) QN_LOG_ERROR("No receiver for the stream into tree(%s)", tree_uuid_.c_str());
}

TarPutRequestParser::~TarPutRequestParser() {
  // The parser goes first, so no delegate call can reach a receiver or monitor that has already
  // been released.
  tar_parser_.reset();
  // Recorded before OnTarEnd, which releases a push's receiver.
  bool had_handler = handler_ != nullptr;
  OnTarEnd(tmp_dir_);
  handler_.reset();
  monitor_.reset();
  // Without a receiver nobody else removes the temporary folder.
  if (!had_handler && !tmp_dir_.empty()) OsDeleteDirectories(tmp_dir_, true);
}

err_t TarPutRequestParser::Parse(bufferevent* bev) {
  if (!tar_parser_) return ERR_GENERAL;
  return tar_parser_->Parse(bev);
}

err_t TarPutRequestParser::ParseBody(bufferevent* bev) {
  if (!tar_parser_) return ERR_GENERAL;
  return tar_parser_->Finish(bev);
}

std::unique_ptr<IHttpResponseWriter> TarPutRequestParser::CreateResponseWriter(
    HttpRequestHead* /*head*/) {
  // Any upload entry that was skipped or refused by its receiver makes the whole response a 500.
  if (failed_uploads_ > 0) {
    QN_LOG_ERROR("The upload into tree(%s) was not taken", tree_uuid_.c_str());
    return std::make_unique<ErrorResponseWriter>(500);
  }
  return std::make_unique<TarPutResponseWriter>();
}

std::string TarPutRequestParser::GetDataPath(const std::string& entry_path) {
  return JoinTreePath(tmp_dir_, entry_path);
}

std::string TarPutRequestParser::GetAlias(const std::string& /*entry_path*/) {
  return std::string();
}

void TarPutRequestParser::OnTarBegin(const std::string& tmp_dir) {
  // An upload's receiver was already made in the constructor.
  if (!upload_) handler_.reset(agent_->CreatePutHandler(tmp_dir, requester_tree_uuid_));
}

void TarPutRequestParser::OnTarEnd(const std::string& /*tmp_dir*/) {
  if (!upload_) handler_.reset();
}

void TarPutRequestParser::OnFileBegin(const std::string& /*target_path*/,
                                      const std::string& entry_path) {
  QN_LOG_INFO("begin transfer file: %s", TarHeader::Printable(entry_path).c_str());
  // The meta file is not counted as a transferred file.
  if (monitor_ && entry_path != kPushMetaPath) monitor_->OnFileWillTransfer(entry_path);
}

void TarPutRequestParser::OnFileEnd(const std::string& target_path,
                                    const std::string& entry_path, const std::string& sha1) {
  QN_LOG_INFO("end transfer file: [sha1: %s] %s", sha1.c_str(), entry_path.c_str());
  if (handler_) {
    bool taken = handler_->OnHandleFile(entry_path, target_path, sha1);
    // An upload's receiver refuses a file that cannot be put in place; the
    // uploader must learn that it failed.
    if (!taken && upload_) ++failed_uploads_;
  }
  if (!monitor_) return;
  if (entry_path != kPushMetaPath) {
    monitor_->OnFileTransferred(1);
  } else {
    // For the meta file, the monitor instead learns every file that the meta file lists.
    AnnounceMetaFile();
  }
}

void TarPutRequestParser::AnnounceMetaFile() {
  MsgPushSyncMeta meta;
  std::string meta_path = JoinTreePath(tmp_dir_, kPushMetaPath);
  if (ReadPushMeta(meta_path, &meta) != ERR_SUCCESS) {
    QN_LOG_ERROR("Parse meta file(%s) in transfer fail.", meta_path.c_str());
    return;
  }
  std::string root = agent_->GetTreeRoot(tree_uuid_);
  if (root.empty()) {
    QN_LOG_ERROR("Get local tree root by uuid(%s) fail.", tree_uuid_.c_str());
    return;
  }
  std::string requester_root;
  // An empty requester uuid leaves requester_root empty, so announcing stops here.
  if (!requester_tree_uuid_.empty()) requester_root = agent_->GetTreeRoot(requester_tree_uuid_);
  if (requester_root.empty()) {
    QN_LOG_ERROR("Get remote tree root by uuid(%s) fail.", requester_tree_uuid_.c_str());
    return;
  }
  for (const MsgStat& stat : meta.remote_meta().stats()) {
    // Only normal entries with valid peer paths are announced. Each maps to the same relative path
    // under both trees' roots.
    if (stat.status() != FS_NORMAL || !IsValidPeerPath(stat.path())) continue;
    monitor_->AppendFile(JoinTreePath(root, stat.path()), JoinTreePath(requester_root, stat.path()),
                         stat.path(), stat.length());
  }
}

void TarPutRequestParser::OnFileSkip(const std::string& /*target_path*/,
                                     const std::string& entry_path) {
  // A push goes on without the entry; the uploaded file was not written.
  if (upload_) ++failed_uploads_;
  if (!monitor_) return;
  // A push does not count its meta file as skipped; an upload counts every skip.
  if (upload_ || entry_path != kPushMetaPath) monitor_->OnFileSkipped(1);
}

void TarPutRequestParser::OnBytesTransferred(const std::string& /*target_path*/,
                                             const std::string& entry_path, int64_t bytes) {
  // Bytes of the meta file are kept out of the monitor's byte count.
  if (monitor_ && entry_path != kPushMetaPath) monitor_->OnByteTransferred(bytes);
}

}  // namespace qn
