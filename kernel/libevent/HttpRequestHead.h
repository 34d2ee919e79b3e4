// The head of a transfer request: request line and "Quorel-" header lines.
#ifndef QN_LIBEVENT_HTTP_REQUEST_HEAD_H_
#define QN_LIBEVENT_HTTP_REQUEST_HEAD_H_

#include <stdint.h>

#include <string>

#include "kernel/libevent/HttpHead.h"

namespace qn {

// Header names as they travel. The names "local" and "remote" are the
// requester's: the remote tree is the one of the device that receives the
// request.
extern const char kHeaderRemoteTreeUuid[];  // "Quorel-Remote-Tree-Uuid"
extern const char kHeaderTreeUuid[];        // "Quorel-Tree-Uuid", read only
extern const char kHeaderLocalTreeUuid[];   // "Quorel-Local-Tree-Uuid"
extern const char kHeaderTotalSize[];       // "Quorel-Total-Size"
extern const char kHeaderTotalFiles[];      // "Quorel-Total-Files"

class HttpRequestHead : public HttpHead {
 public:
  const std::string& method() const { return method_; }
  const std::string& path() const { return path_; }
  const std::string& local_tree_uuid() const { return local_tree_uuid_; }
  const std::string& remote_tree_uuid() const { return remote_tree_uuid_; }
  int total_files() const { return total_files_; }
  int64_t total_size() const { return total_size_; }

 protected:
  err_t ParseFirstLine(const char* line) override;
  void ParseHeaderLine(const char* line) override;

 private:
  std::string method_;
  std::string path_;
  std::string local_tree_uuid_;
  std::string remote_tree_uuid_;
  int total_files_ = 0;
  int64_t total_size_ = 0;
};

}  // namespace qn

#endif  // QN_LIBEVENT_HTTP_REQUEST_HEAD_H_
