/*
 * Runs the client side of one transfer exchange on the event loop. OnEvent starts the request once
 * the connection is made; OnWrite then steps the request state from head to body pieces while less
 * than kTransferOutputLimit waits in the output, half-closes the socket once the whole request has
 * drained, and otherwise queues an AsyncWrite step to continue later. OnRead reads the answer head
 * and then feeds the body to the parser that the derived task installs for the status. Every
 * ending goes through End, which removes the task from the server's table and then calls Finish,
 * which releases the connection and signals the event that WaitForResult blocks on.
 */
#include "kernel/libevent/TransferTask.h"

#include <errno.h>
#include <inttypes.h>
#include <event2/buffer.h>
#include <event2/bufferevent.h>
#include <event2/event.h>
#include <string.h>

#include "kernel/libevent/HttpRequestHead.h"
#include "kernel/libevent/ShutdownSocket.h"
#include "kernel/libevent/TransferServer2.h"
#include "kernel/libevent/TransferSocket.h"
#include "kernel/utils/ITreeAgent.h"
#include "kernel/utils/Log.h"

namespace qn {

namespace {

// AnswerResult maps 200 to ERR_SUCCESS, and refused() tests for 401.
constexpr int kStatusOk = 200;
constexpr int kStatusRefused = 401;

// A shared_ptr given a deleter calls it even when it holds null, hence the check.
void FreeBufferEvent(bufferevent* bev) {
  if (bev != nullptr) bufferevent_free(bev);
}

}  // namespace

TransferTask::TransferTask(TransferServer2* server, const std::string& remote_address,
                           int local_tree_id, const std::string& remote_tree_uuid)
    : remote_address_(remote_address),
      server_(server),
      local_tree_id_(local_tree_id),
      remote_tree_uuid_(remote_tree_uuid) {
  completion_.Initialize(false);
}

TransferTask::~TransferTask() {
  // Ids start at -1, so only a task the server has numbered is dropped from its table.
  if (server_ != nullptr && task_id_ >= 0) server_->ForgetTask(task_id_);
  completion_.Destroy();
}

void TransferTask::SetConnection(bufferevent* bev, int idle_timeout_ms) {
  // The bufferevent is freed through FreeBufferEvent when the last shared owner lets go; the idle
  // time-out is applied only once the request is sent.
  connection_.reset(bev, FreeBufferEvent);
  idle_timeout_ms_ = idle_timeout_ms;
}

err_t TransferTask::WaitForResult() {
  // result_ is stored before the signal in Finish, so the value read here is final.
  completion_.Wait();
  return result_;
}

bool TransferTask::refused() const { return status_ == kStatusRefused; }

err_t TransferTask::AnswerResult() const {
  if (status_ == kStatusOk) return ERR_SUCCESS;
  // The peer refused or failed the transfer: nothing was done.
  return ERR_HTTP;
}

void TransferTask::End(err_t result) {
  server_->RemoveTask(task_id_);
  Finish(connection_.get(), result);
}

void TransferTask::Finish(bufferevent* /*bev*/, err_t result) {
  // Only the first ending counts: an error event after a finished read finds finished_ set and
  // keeps the first result.
  if (finished_) return;
  finished_ = true;
  response_parser_.reset();
  connection_.reset();
  // Dropping the only shared owner of the queued step makes its weak reference fail to lock, so
  // RunAsyncWrite does nothing.
  pending_.reset();
  result_ = result;
  // The owner may delete the task as soon as this returns.
  completion_.Signal();
}

void TransferTask::OnRead(bufferevent* /*bev*/) {
  bufferevent* bev = connection_.get();
  if (bev == nullptr) return;
  // ERR_AGAIN returns with the state kept, to resume when more bytes arrive. Example: a 200 head
  // and a body the parser accepts end in kDone and ERR_SUCCESS; a 401 with a whole body gives
  // ERR_HTTP; a head or body that fails to parse gives ERR_GENERAL.
  while (response_state_ != kDone && response_state_ != kFailed) {
    if (response_state_ == kHead) {
      err_t result = response_head_.Read(bev);
      if (result == ERR_AGAIN) return;
      if (result != ERR_SUCCESS) {
        response_state_ = kFailed;
        break;
      }
      status_ = response_head_.status();
      CreateResponseBodyParser(status_);
      // No parser for this status means the answer cannot be read, so the task fails.
      response_state_ = response_parser_ ? kBody : kFailed;
    } else {
      err_t result = response_parser_->Parse(bev);
      if (result == ERR_AGAIN) return;
      response_state_ = result == ERR_SUCCESS ? kDone : kFailed;
    }
  }
  End(response_state_ == kDone ? AnswerResult() : ERR_GENERAL);
}

// The event kinds are tested in order, and the first match ends the call.
void TransferTask::OnEvent(bufferevent* /*bev*/, short events) {
  bufferevent* bev = connection_.get();
  if (bev == nullptr) return;
  if (events & BEV_EVENT_CONNECTED) {
    QN_LOG_INFO("connect success.");
    SetTransferSocketBuffers(bufferevent_getfd(bev));
    OnWrite(bev);
    return;
  }
  // When the peer closes, a head that is already complete still gets its parser, and the body
  // parser decides whether the end of the stream ends the body; an answer cut short gives
  // ERR_LIBEVENT.
  if ((events & BEV_EVENT_EOF) && (events & BEV_EVENT_READING)) {
    QN_LOG_INFO("Connection read end has been closed.\n");
    if (response_state_ == kHead) {
      if (response_head_.IsComplete() == ERR_SUCCESS) {
        status_ = response_head_.status();
        CreateResponseBodyParser(status_);
        response_state_ = response_parser_ ? kBody : kFailed;
      } else {
        response_state_ = kFailed;
      }
    }
    if (response_state_ == kBody) {
      response_state_ = response_parser_->Finish(bev) == ERR_SUCCESS ? kDone : kFailed;
    }
    End(response_state_ == kDone ? AnswerResult() : ERR_LIBEVENT);
    return;
  }
  if ((events & BEV_EVENT_EOF) && (events & BEV_EVENT_WRITING)) {
    QN_LOG_INFO("Connection write end has been closed.\n");
    request_state_ = kFailed;
    End(ERR_LIBEVENT);
    return;
  }
  if (events & BEV_EVENT_ERROR) {
    // The socket error code of the platform, errno or its equivalent.
    int error = EVUTIL_SOCKET_ERROR();
    QN_LOG_ERROR("Got an error on the connection: %s\n", strerror(error));
    request_state_ = kFailed;
    response_state_ = kFailed;
    End(ERR_LIBEVENT);
    return;
  }
  // These time-outs are only set once the request has been written out.
  if (events & BEV_EVENT_TIMEOUT) {
    QN_LOG_ERROR("Timeouton the connection");
    request_state_ = kFailed;
    response_state_ = kFailed;
    End(ERR_TIMEOUT);
    return;
  }
}

void TransferTask::WriteRequest(bufferevent* bev) {
  if (request_state_ == kHead) {
    request_state_ = kBody;
    WriteRequestHead(bev);
    return;
  }
  if (request_state_ != kBody) return;
  err_t result = WriteRequestBody(bev);
  if (result == ERR_AGAIN) return;
  request_state_ = result == ERR_SUCCESS ? kDone : kFailed;
  // The next write callback comes once the output buffer is empty.
  bufferevent_setwatermark(bev, EV_WRITE, 0, 0);
}

void TransferTask::OnWrite(bufferevent* /*bev*/) {
  bufferevent* bev = connection_.get();
  if (bev == nullptr) return;
  evbuffer* output = bufferevent_get_output(bev);
  // Steps run until the output holds a good piece to send; then the loop
  // lets the socket drain it.
  while ((request_state_ == kHead || request_state_ == kBody) &&
         evbuffer_get_length(output) < kTransferOutputLimit) {
    WriteRequest(bev);
  }
  if (request_state_ == kFailed) {
    End(ERR_LIBEVENT);
    return;
  }
  if (request_state_ == kDone) {
    // The shutdown waits for an empty output so no queued request byte is cut off, and
    // write_side_shut_ keeps later write callbacks from shutting down again.
    if (evbuffer_get_length(output) == 0 && !write_side_shut_) {
      // Tells the peer that the request is complete.
      write_side_shut_ = true;
      ShutdownSocket(bufferevent_getfd(bev), "w");
      // From now on only the answer is awaited.
      SetTransferTimeouts(bev, idle_timeout_ms_, idle_timeout_ms_);
    }
    return;
  }
  // pending_ allows one queued step at a time; it is cleared when the step runs or when the task
  // finishes.
  if (!pending_ && evbuffer_get_length(output) < kTransferOutputLimit) {
    pending_ = std::make_shared<AsyncWrite>(this);
    // RunAsyncWrite takes ownership of the heap weak_ptr and deletes it.
    server_->GetBase()->DispatchAsync(RunAsyncWrite, new std::weak_ptr<AsyncWrite>(pending_),
                                      nullptr, DeleteArg<std::weak_ptr<AsyncWrite>>);
  }
}

void TransferTask::WriteHeadLines(bufferevent* bev, const char* request_line,
                                  bool with_local_tree_uuid, int64_t total_size,
                                  int total_files) {
  evbuffer* output = bufferevent_get_output(bev);
  evbuffer_add_printf(output, "%s\r\n", request_line);
  // Each header is written as "name:value" with no blank after the colon; without a tree agent the
  // local uuid is sent empty.
  evbuffer_add_printf(output, "%s:%s\r\n", kHeaderRemoteTreeUuid, remote_tree_uuid_.c_str());
  if (with_local_tree_uuid) {
    ITreeAgent* agent = server_->GetTreeAgent();
    std::string uuid = agent != nullptr ? agent->GetTreeUuid(local_tree_id_) : std::string();
    evbuffer_add_printf(output, "%s:%s\r\n", kHeaderLocalTreeUuid, uuid.c_str());
  }
  evbuffer_add_printf(output, "%s:%" PRId64 "\r\n", kHeaderTotalSize, total_size);
  evbuffer_add_printf(output, "%s:%d\r\n", kHeaderTotalFiles, total_files);
  evbuffer_add_printf(output, "\r\n");
}

void TransferTask::RunAsyncWrite(void* weak_step) {
  std::unique_ptr<std::weak_ptr<AsyncWrite>> weak(
      static_cast<std::weak_ptr<AsyncWrite>*>(weak_step));
  std::shared_ptr<AsyncWrite> step = weak->lock();
  if (!step) return;
  TransferTask* task = step->task();
  // pending_ is cleared before OnWrite so that OnWrite may queue the next step.
  task->pending_.reset();
  if (task->connection_) task->OnWrite(task->connection_.get());
}

}  // namespace qn
