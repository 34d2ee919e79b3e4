// A stand-in for a peer's outer worker that answers find requests on one
// address of 127.0.0.x from a fixed table of rows.
#ifndef QN_TESTS_UTILS_FAKE_FIND_PEER_H_
#define QN_TESTS_UTILS_FAKE_FIND_PEER_H_

#include <zmq.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "kernel.pb.h"
#include "kernel/utils/ErrorResponse.h"
#include "kernel/utils/PeerMessages.h"
#include "kernel/utils/ZmqContext.h"
#include "kernel/utils/ZmqSocket.h"
#include "utils/MessagingTestUtil.h"

namespace qn {
namespace test {

struct Row {
  std::string path;
  int64_t usn;
  int type;  // 1 file, 2 folder
  int64_t length;
};

// Answers find requests on one address from a fixed table of rows, |page|
// rows at a time, or always with |error|; records the since of each request.
class FakeFindPeer {
 public:
  FakeFindPeer(const std::string& host, int port, std::vector<Row> rows, size_t page,
               err_t error = ERR_SUCCESS, bool repeat = false)
      : rows_(std::move(rows)), page_(page), error_(error), repeat_(repeat) {
    socket_.reset(new ZmqSocket(*GetGlobalContext(), ZMQ_REP, 0));
    std::string uri = "tcp://" + host + ":" + (port == 0 ? "*" : std::to_string(port));
    bound_ = socket_->Bind(uri.c_str()) == ERR_SUCCESS;
    thread_ = std::thread([this] { Serve(); });
  }
  ~FakeFindPeer() {
    stop_ = true;
    thread_.join();
  }
  bool bound() const { return bound_; }
  int port() const {
    std::string endpoint = testing_util::LastEndpoint(*socket_);
    return std::stoi(endpoint.substr(endpoint.rfind(':') + 1));
  }
  std::vector<int64_t> sinces() {
    std::lock_guard<std::mutex> lock(mutex_);
    return sinces_;
  }

 private:
  void Serve() {
    while (!stop_) {
      if (!testing_util::Readable(*socket_, 20)) continue;
      FindRequest request;
      if (Response::RecvFrom(request, *socket_) != ERR_SUCCESS) continue;
      {
        std::lock_guard<std::mutex> lock(mutex_);
        sinces_.push_back(request.body.since());
      }
      if (error_ != ERR_SUCCESS) {
        (void)ErrorResponse(error_).SendTo(*socket_);
        continue;
      }
      FindResponse answer;
      MsgRemoteMeta* meta = answer.body.mutable_remote_meta();
      meta->add_uuids(request.body.remote_tree_uuid());
      int64_t since = repeat_ ? 0 : request.body.since();
      for (const Row& row : rows_) {
        if (row.usn <= since || static_cast<size_t>(meta->stats_size()) >= page_) continue;
        MsgStat* stat = meta->add_stats();
        stat->set_path(row.path);
        stat->set_type(row.type == 2 ? FT_DIR : FT_REG);
        stat->set_status(FS_NORMAL);
        stat->set_mtime(1000 + row.usn);
        stat->set_length(row.length);
        stat->set_usn(row.usn);
        stat->set_sha1("");
        stat->set_win_attr(0);
        stat->set_unix_attr(0644);
        stat->set_android_attr(0);
        stat->add_vclock(1);
        stat->set_modifier("");
        stat->set_time_stamp(0);
      }
      (void)Request::SendTo(answer, *socket_);
    }
  }
  std::vector<Row> rows_;
  size_t page_;
  err_t error_;
  bool repeat_;
  std::unique_ptr<ZmqSocket> socket_;
  bool bound_ = false;
  std::atomic<bool> stop_{false};
  std::mutex mutex_;
  std::vector<int64_t> sinces_;
  std::thread thread_;
};

}  // namespace test
}  // namespace qn

#endif  // QN_TESTS_UTILS_FAKE_FIND_PEER_H_
