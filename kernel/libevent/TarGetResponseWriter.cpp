/*
 * Serves a "GET tar" answer. The TarWriter uses this object as both data source and delegate: it
 * pulls each file through NextFile and reports progress through the On* callbacks, which forward
 * to the task monitor. The constructor creates that monitor and registers every servable,
 * stat-able listed path with it. NextFile later walks the same list with next_index_, so paths
 * that are not served show up as skips during the stream. Without a monitor no file is announced
 * and the callbacks only log.
 */
#include "kernel/libevent/TarGetResponseWriter.h"

#include <event2/buffer.h>
#include <event2/bufferevent.h>

#include "kernel/libevent/TransferSocket.h"
#include "kernel/libevent/TarHeader.h"
#include "kernel/platform/OsFileStat.h"
#include "kernel/platform/OsFileSystem.h"
#include "kernel/platform/OsPlatform.h"
#include "kernel/transfer/ITaskMonitor.h"
#include "kernel/utils/ITreeAgent.h"
#include "kernel/utils/Log.h"
#include "kernel/utils/PeerInput.h"

namespace qn {

TarGetResponseWriter::TarGetResponseWriter(ITreeAgent* agent, const std::string& root,
                                           const std::string& tree_uuid,
                                           const TarGetFileList& file_list,
                                           const HttpRequestHead& head)
    : tar_writer_(new TarWriter(this, this)),
      agent_(agent),
      root_(root),
      tree_uuid_(tree_uuid),
      file_list_(file_list) {
  const std::string& requester = head.local_tree_uuid();
  monitor_.reset(agent_->CreateTaskMonitor(kTransferDirectionUpload, tree_uuid_, requester,
                                           head.total_files(), head.total_size()));
  if (!monitor_) return;
  // An empty requester tree uuid leaves the requester root empty, so the destination path is the
  // relative path joined to an empty root.
  std::string requester_root = requester.empty() ? std::string() : agent_->GetTreeRoot(requester);
  for (const std::string& path : file_list_.relative_paths()) {
    if (!IsServable(root_, path)) continue;
    std::string disk_path = JoinTreePath(root_, path);
    OsFileStat stat;
    // A path that cannot be stat'ed is logged and left out of the monitor's list, though NextFile
    // still offers it to the tar writer.
    if (OsStat(disk_path, &stat) != 0) {
      QN_LOG_ERROR("Get file(%s) stat fail: %s", disk_path.c_str(), OsGetLastErrString());
      continue;
    }
    monitor_->AppendFile(disk_path, JoinTreePath(requester_root, path), path, stat.length);
  }
}

TarGetResponseWriter::~TarGetResponseWriter() = default;

bool TarGetResponseWriter::IsServable(const std::string& root, const std::string& path) {
  // A path of "/" names the root itself and is refused along with invalid peer paths.
  if (!IsValidPeerPath(path) || path == "/") return false;
  return OsIsLinkFreeBelow(root, JoinTreePath(root, path));
}

void TarGetResponseWriter::WriteHead(bufferevent* bev) {
  // The head carries no header fields; the body runs until the connection closes.
  evbuffer_add_printf(bufferevent_get_output(bev), "HTTP/1.1 200 OK\r\n\r\n");
}

err_t TarGetResponseWriter::WriteBody(bufferevent* bev) { return tar_writer_->Write(bev); }

bool TarGetResponseWriter::NextFile(std::string* disk_path, std::string* entry_path,
                                    std::string* alias, int64_t* length) {
  while (next_index_ < file_list_.relative_paths_size()) {
    const std::string& path = file_list_.relative_paths(next_index_++);
    // An invalid path is joined as "/", so the skip report carries the root instead of the
    // unchecked path.
    std::string target = JoinTreePath(root_, IsValidPeerPath(path) ? path : std::string("/"));
    if (!IsServable(root_, path)) {
      // Outside the tree or through a link: left out like a file that cannot
      // be opened.
      QN_LOG_WARN("Requested path(%s) is not served.", TarHeader::Printable(path).c_str());
      OnFileSkip(target, path);
      // A skipped entry counts zero bytes skipped.
      OnBytesSkipped(0);
      continue;
    }
    *entry_path = path;
    *disk_path = target;
    *alias = agent_->GetAlias(tree_uuid_, root_, path);
    *length = 0;
    return true;
  }
  return false;
}

void TarGetResponseWriter::OnFileBegin(const std::string& /*disk_path*/,
                                       const std::string& entry_path) {
  QN_LOG_INFO("begin transfer file: %s", entry_path.c_str());
  if (monitor_) monitor_->OnFileWillTransfer(entry_path);
}

void TarGetResponseWriter::OnFileEnd(const std::string& /*disk_path*/,
                                     const std::string& entry_path) {
  QN_LOG_INFO("end transfer file: %s", entry_path.c_str());
  if (monitor_) monitor_->OnFileTransferred(1);
}

void TarGetResponseWriter::OnFileSkip(const std::string& /*disk_path*/,
                                      const std::string& entry_path) {
  QN_LOG_INFO("skip transfer file: %s", TarHeader::Printable(entry_path).c_str());
  if (monitor_) monitor_->OnFileSkipped(1);
}

void TarGetResponseWriter::OnBytesTransferred(int64_t bytes) {
  if (monitor_) monitor_->OnByteTransferred(bytes);
}

void TarGetResponseWriter::OnBytesSkipped(int64_t bytes) {
  if (monitor_) monitor_->OnByteSkipped(bytes);
}

}  // namespace qn
