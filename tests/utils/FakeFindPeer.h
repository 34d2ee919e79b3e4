// A stand-in for a peer's outer worker that answers find requests on one
// address of 127.0.0.x from a fixed table of rows.
#ifndef QN_TESTS_UTILS_FAKE_FIND_PEER_H_
#define QN_TESTS_UTILS_FAKE_FIND_PEER_H_

#include <zmq.h>

#include <string>
#include <vector>

#include "kernel.pb.h"
#include "kernel/utils/Config.h"
#include "kernel/utils/MsgErrorMap.h"
#include "kernel/utils/PeerMessages.h"
#include "utils/ScriptedPeer.h"

namespace qn {
namespace test {

struct Row {
  std::string path;
  int64_t usn;
  int type;  // 1 file, 2 folder
  int64_t length;
};

// Appends |row| to |meta| as a peer's stat of it: a file of mode 0644 or a
// folder, with the peer's own clock position only.
inline void AddRowStat(const Row& row, MsgRemoteMeta* meta) {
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

// Answers find requests on one address from a fixed table of rows, |page|
// rows at a time, or always with |error|; records the since of each request.
class FakeFindPeer {
 public:
  FakeFindPeer(const std::string& host, int port, std::vector<Row> rows, size_t page,
               err_t error = ERR_SUCCESS, bool repeat = false)
      : rows_(std::move(rows)),
        page_(page),
        error_(error),
        repeat_(repeat),
        peer_([this](const ScriptedPeer::Received& received) { return Reply(received); },
              ZMQ_REP, "tcp://" + host + ":" + (port == 0 ? "*" : std::to_string(port))) {}
  bool bound() const { return peer_.bound(); }
  int port() const { return peer_.port(); }
  std::vector<int64_t> sinces() {
    std::vector<int64_t> sinces;
    for (const ScriptedPeer::Received& received : peer_.received()) {
      MsgFindRequest request;
      received.Body(&request);
      sinces.push_back(request.since());
    }
    return sinces;
  }

 private:
  // Answers in the name of this device, as its outer worker does.
  ScriptedPeer::Answer Reply(const ScriptedPeer::Received& received) {
    if (error_ != ERR_SUCCESS) {
      return ScriptedPeer::Refusal(Config::device_uuid(), ErrToMsgErrorCode(error_));
    }
    MsgFindRequest request;
    received.Body(&request);
    MsgFindResponse answer;
    MsgRemoteMeta* meta = answer.mutable_remote_meta();
    meta->add_uuids(request.remote_tree_uuid());
    int64_t since = repeat_ ? 0 : request.since();
    for (const Row& row : rows_) {
      if (row.usn <= since || static_cast<size_t>(meta->stats_size()) >= page_) continue;
      AddRowStat(row, meta);
    }
    return ScriptedPeer::Reply(MC_FIND_RESPONSE, Config::device_uuid(), answer);
  }

  std::vector<Row> rows_;
  size_t page_;
  err_t error_;
  bool repeat_;
  ScriptedPeer peer_;  // last: its thread ends before the rows go
};

}  // namespace test
}  // namespace qn

#endif  // QN_TESTS_UTILS_FAKE_FIND_PEER_H_
