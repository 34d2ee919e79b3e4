// The server side of one accepted transfer connection: reads the request
// head, takes the tree locks the request needs, reads the body with the
// parser chosen by method and path, writes the answer in steps, and then
// lets the socket, the parser and the locks go. Lives on the main loop.
#ifndef QN_LIBEVENT_TRANSFER_CONNECTION_H_
#define QN_LIBEVENT_TRANSFER_CONNECTION_H_

#include <memory>
#include <string>

#include "kernel/libevent/HttpRequestHead.h"
#include "kernel/libevent/IHttpRequestParser.h"
#include "kernel/libevent/IHttpResponseWriter.h"
#include "kernel/libevent/LibEventDelegates.h"
#include "kernel/libevent/TransferRateFloor.h"
#include "kernel/utils/ErrorCode.h"

struct bufferevent;

namespace qn {

class TransferServer2;

class TransferConnection : public IBufferEventDelegate {
 public:
  enum State { kReadingHead = 0, kReadingBody = 1, kAnswering = 2, kFailed = 3 };
  enum AnswerState { kAnswerHead = 0, kAnswerBody = 1, kAnswerComplete = 2, kAnswerFailed = 3 };

  // One queued step of answer writing, reached by the loop only through a
  // weak reference.
  class AsyncWrite {
   public:
    explicit AsyncWrite(TransferConnection* connection) : connection_(connection) {}
    TransferConnection* connection() const { return connection_; }

   private:
    TransferConnection* connection_;
  };

  TransferConnection(bufferevent* bev, int id, TransferServer2* server);
  // Releases the answer writer and the body parser, then the locks held.
  ~TransferConnection() override;

  TransferConnection(const TransferConnection&) = delete;
  TransferConnection& operator=(const TransferConnection&) = delete;

  void OnRead(bufferevent* bev) override;
  // Also called by the connection itself; null means its own bufferevent.
  void OnWrite(bufferevent* bev) override;
  void OnEvent(bufferevent* bev, short events) override;
  // Frees the socket and records |result|.
  void Close(bufferevent* bev, err_t result);
  // Holds the connection to at least |min_bytes| read or written in every
  // |window_ms| (0: no floor); a connection below it is ended like one that
  // timed out.
  void StartRateFloor(ILibEventBase* loop, int window_ms, int64_t min_bytes);

  int id() const { return id_; }
  int local_tree_id() const { return local_tree_id_; }
  int remote_tree_id() const { return remote_tree_id_; }
  err_t result() const { return result_; }

 protected:
  // Takes the locks and chooses the body parser; false when the request is
  // refused.
  bool CreateBodyParser(HttpRequestHead* head);

 private:
  // Closes and leaves the server's table, which destroys the connection:
  // nothing of it may be touched afterwards.
  void End(err_t result);
  // The request failed or was refused: |answer| (500 when null) is what
  // the requester gets, and the body parser (with its temporary data) and
  // the locks go at once.
  void Fail(std::unique_ptr<IHttpResponseWriter> answer);
  // Releases the body parser and then the locks held.
  void ReleaseRequest();
  // Starts dropping what the requester still sends.
  void StartDraining();
  // The rate floor was not met.
  void OnStalled();
  void FailWithCode(err_t code);
  // The body is complete: the parser's answer, or 500 when it has none.
  void TakeAnswerFromParser();
  // After reading: stop reading and start the answer.
  void StartAnswer();
  // Whether the requester's tree may exchange with the addressed tree, and
  // the request comes from where its device is (ITreeAgent::AdmitTransfer).
  bool CheckTrees(HttpRequestHead* head);
  // The IP address the connection comes from; empty when unknown.
  std::string PeerAddress() const;
  static void RunAsyncWrite(void* weak_step);
  static void IssueSyncStep(void* pair);

  State state_ = kReadingHead;
  HttpRequestHead head_;
  std::unique_ptr<IHttpRequestParser> parser_;
  AnswerState answer_state_ = kAnswerHead;
  std::unique_ptr<IHttpResponseWriter> writer_;
  int id_;
  TransferServer2* server_;
  bufferevent* bev_;
  std::shared_ptr<AsyncWrite> pending_;
  err_t result_ = ERR_SUCCESS;
  int local_tree_id_ = -1;
  int remote_tree_id_ = -1;
  bool pair_locked_ = false;
  bool tree_locked_ = false;
  TransferRateFloor rate_floor_;

  // The requester has ended its sending side.
  bool read_end_closed_ = false;
  // A refused or failed request whose answer is out: what the requester
  // still sends is read and dropped until it closes, so that closing never
  // discards the answer.
  bool draining_ = false;
  size_t drained_ = 0;
};

}  // namespace qn

#endif  // QN_LIBEVENT_TRANSFER_CONNECTION_H_
