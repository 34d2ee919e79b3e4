// The answer to a "GET tar" request: "HTTP/1.1 200 OK", then a tar stream of
// the listed files of the addressed tree. Only regular files below the
// tree's root are served, never through a symlink; any other listed path is
// left out like a file that cannot be opened.
#ifndef QN_LIBEVENT_TAR_GET_RESPONSE_WRITER_H_
#define QN_LIBEVENT_TAR_GET_RESPONSE_WRITER_H_

#include <stddef.h>
#include <stdint.h>

#include <memory>
#include <string>

#include "kernel/libevent/HttpRequestHead.h"
#include "kernel/libevent/IHttpResponseWriter.h"
#include "kernel/libevent/TarWriter.h"
#include "transfer.pb.h"

namespace qn {

class ITaskMonitor;
class ITreeAgent;

class TarGetResponseWriter : public IHttpResponseWriter,
                             public ITarWriterDelegate,
                             public ITarWriterDataSource {
 public:
  // Announces every servable listed file to the task monitor.
  TarGetResponseWriter(ITreeAgent* agent, const std::string& root, const std::string& tree_uuid,
                       const TarGetFileList& file_list, const HttpRequestHead& head);
  ~TarGetResponseWriter() override;

  void WriteHead(bufferevent* bev) override;
  // One step of the tar stream.
  err_t WriteBody(bufferevent* bev) override;

  bool NextFile(std::string* disk_path, std::string* entry_path, std::string* alias,
                int64_t* length) override;

  void OnFileBegin(const std::string& disk_path, const std::string& entry_path) override;
  void OnFileEnd(const std::string& disk_path, const std::string& entry_path) override;
  void OnFileSkip(const std::string& disk_path, const std::string& entry_path) override;
  void OnBytesTransferred(int64_t bytes) override;
  void OnBytesSkipped(int64_t bytes) override;

  // Whether the listed |path| may be served from |root|: a valid tree path
  // that reaches no symlink below the root.
  static bool IsServable(const std::string& root, const std::string& path);

 private:
  std::unique_ptr<TarWriter> tar_writer_;
  ITreeAgent* agent_;
  std::string root_;
  std::string tree_uuid_;
  TarGetFileList file_list_;
  int next_index_ = 0;
  std::unique_ptr<ITaskMonitor> monitor_;
};

}  // namespace qn

#endif  // QN_LIBEVENT_TAR_GET_RESPONSE_WRITER_H_
