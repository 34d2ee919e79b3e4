// The client side of one exchange of the transfer protocol: one request
// written to a peer's data port and the reading of its answer. The owner's
// thread creates the task through the transfer server, fills it, runs it and
// waits; the exchange itself runs on the main event loop.
#ifndef QN_LIBEVENT_TRANSFER_TASK_H_
#define QN_LIBEVENT_TRANSFER_TASK_H_

#include <stdint.h>

#include <atomic>
#include <memory>
#include <string>

#include "kernel/libevent/HttpResponseHead.h"
#include "kernel/libevent/IHttpResponseParser.h"
#include "kernel/libevent/LibEventDelegates.h"
#include "kernel/platform/OsEvent.h"
#include "kernel/utils/ErrorCode.h"

struct bufferevent;

namespace qn {

class TransferServer2;

class TransferTask : public IBufferEventDelegate {
 public:
  enum State { kHead = 0, kBody = 1, kDone = 2, kFailed = 3 };

  // One queued step of request writing; the loop holds only a weak
  // reference to it, so a step that runs after the task ended does nothing.
  class AsyncWrite {
   public:
    explicit AsyncWrite(TransferTask* task) : task_(task) {}
    TransferTask* task() const { return task_; }

   private:
    TransferTask* task_;
  };

  TransferTask(TransferServer2* server, const std::string& remote_address, int local_tree_id,
               const std::string& remote_tree_uuid);
  ~TransferTask() override;

  TransferTask(const TransferTask&) = delete;
  TransferTask& operator=(const TransferTask&) = delete;

  // Loop thread.
  void OnRead(bufferevent* bev) override;
  // Also called by the task itself; null means its own connection.
  void OnWrite(bufferevent* bev) override;
  void OnEvent(bufferevent* bev, short events) override;
  // Installs the body parser for the answer's status.
  virtual void CreateResponseBodyParser(int status) = 0;
  virtual void WriteRequestHead(bufferevent* bev) = 0;
  // The next piece of the request body: ERR_AGAIN while more follows,
  // ERR_SUCCESS when complete, another code on failure.
  virtual err_t WriteRequestBody(bufferevent* bev) = 0;
  // Ends the task once: releases the connection, stores |result| and wakes
  // the owner. Derived tasks release their own body machinery first.
  virtual void Finish(bufferevent* bev, err_t result);
  // One step of request writing.
  virtual void WriteRequest(bufferevent* bev);

  int GetTaskId() const { return task_id_; }
  // Owner's thread: waits until the task has finished; its result.
  err_t WaitForResult();

  // Used by the transfer server.
  void set_task_id(int id) { task_id_ = id; }
  int local_tree_id() const { return local_tree_id_; }
  const std::string& remote_tree_uuid() const { return remote_tree_uuid_; }
  const std::string& remote_address() const { return remote_address_; }
  bufferevent* connection() const { return connection_.get(); }
  void SetConnection(bufferevent* bev, int idle_timeout_ms);
  // Asks a task that has not started to end with ERR_CANCELED when it would.
  void RequestCancel() { cancel_requested_ = true; }
  bool cancel_requested() const { return cancel_requested_; }
  // The HTTP status of the answer, 0 before its head was read.
  int status() const { return status_; }
  // Whether the answer was the refusal of a request the peer does not take
  // now or at all ("401").
  bool refused() const;

 protected:
  TransferServer2* server() const { return server_; }
  // Writes the request head: |request_line| (without its line ending), the
  // tree uuids (the local one only with |with_local_tree_uuid|), the totals
  // and the empty line.
  void WriteHeadLines(bufferevent* bev, const char* request_line, bool with_local_tree_uuid,
                      int64_t total_size, int total_files);
  // The parser of the answer's body; set by CreateResponseBodyParser.
  std::unique_ptr<IHttpResponseParser> response_parser_;

 private:
  // Removes the task from the server's table and finishes it. Nothing of the
  // task may be touched afterwards.
  void End(err_t result);
  // The result of an answer that was read whole.
  err_t AnswerResult() const;
  static void RunAsyncWrite(void* weak_step);

  std::string remote_address_;
  err_t result_ = ERR_SUCCESS;
  State request_state_ = kHead;
  State response_state_ = kHead;
  HttpResponseHead response_head_;
  int task_id_ = -1;
  TransferServer2* server_;
  std::shared_ptr<bufferevent> connection_;
  OsEvent completion_;
  std::shared_ptr<AsyncWrite> pending_;
  int local_tree_id_;
  std::string remote_tree_uuid_;

  std::atomic<bool> cancel_requested_{false};
  bool finished_ = false;
  bool write_side_shut_ = false;
  int status_ = 0;
  int idle_timeout_ms_ = 0;
};

}  // namespace qn

#endif  // QN_LIBEVENT_TRANSFER_TASK_H_
