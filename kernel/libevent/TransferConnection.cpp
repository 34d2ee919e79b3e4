/*
 * Serves one incoming transfer request on a bufferevent. It reads the HTTP head, checks and locks
 * the trees the head names, feeds the body to a tar get or put parser, then streams the parser's
 * answer back. state_ tracks the request side and answer_state_ the writing of the answer. A
 * failure installs an error writer and releases the locks at once. A failed request whose sender
 * has not closed its side is drained after the answer. Writing runs in steps bounded by
 * kTransferOutputLimit.
 */
#include "kernel/libevent/TransferConnection.h"

#include <errno.h>
#include <event2/buffer.h>
#include <event2/bufferevent.h>
#include <event2/event.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/time.h>

#include "kernel/libevent/ErrorResponseWriter.h"
#include "kernel/libevent/ShutdownSocket.h"
#include "kernel/libevent/TarGetRequestParser.h"
#include "kernel/libevent/TarPutRequestParser.h"
#include "kernel/libevent/TransferServer2.h"
#include "kernel/libevent/TransferSocket.h"
#include "kernel/platform/OsNetwork.h"
#include "kernel/utils/ITreeAgent.h"
#include "kernel/utils/Log.h"
#include "kernel/utils/PeerInput.h"
#include "kernel/utils/Tree.h"
#include "kernel/utils/TreeHooks.h"

namespace qn {

namespace {

// 401 answers a refused or malformed request. kServerErrorStatus answers when no better error
// writer exists.
constexpr int kRefusedStatus = 401;
constexpr int kServerErrorStatus = 500;
// Delay of the sync that follows a refused busy pair.
constexpr int kBusyPairSyncDelayMs = 100;
// Most bytes read and dropped after a refusal before the socket is closed.
constexpr size_t kMaxDrainedBytes = size_t{4} << 20;

struct TreePair {
  int local_tree_id;
  int remote_tree_id;
};

}  // namespace

// The rate floor calls OnStalled when too little data moves within its window.
TransferConnection::TransferConnection(bufferevent* bev, int id, TransferServer2* server)
    : id_(id), server_(server), bev_(bev), rate_floor_([this] { OnStalled(); }) {}

TransferConnection::~TransferConnection() {
  rate_floor_.Stop();
  if (bev_ != nullptr) {
    bufferevent_free(bev_);
    bev_ = nullptr;
  }
  // Resetting pending_ expires the weak pointer held by any queued async write, so that step does
  // nothing once it runs.
  pending_.reset();
  writer_.reset();
  ReleaseRequest();
}

void TransferConnection::ReleaseRequest() {
  // The put parsers release their handler here, which finishes its work
  // and removes the temporary folder while the locks are still held. The
  // syncs that its commits asked for and found the pair held are issued as
  // the locks go; the tree goes first, so that they find both free.
  parser_.reset();
  ITreeAgent* agent = server_->GetTreeAgent();
  if (agent == nullptr) return;
  if (tree_locked_) agent->Unlock(local_tree_id_, local_tree_id_);
  if (pair_locked_) agent->Unlock(local_tree_id_, remote_tree_id_);
  // The flags are cleared, so a second call, for example from Fail and then the destructor,
  // unlocks nothing twice.
  pair_locked_ = false;
  tree_locked_ = false;
}

void TransferConnection::StartRateFloor(ILibEventBase* loop, int window_ms, int64_t min_bytes) {
  if (rate_floor_.Start(loop, bev_, window_ms, min_bytes) != ERR_SUCCESS) {
    QN_LOG_ERROR("Transfer connection(%d) has no rate floor", id_);
  }
}

void TransferConnection::OnStalled() {
  if (bev_ == nullptr) return;
  QN_LOG_ERROR("Transfer connection(%d) moved too little data, closed", id_);
  state_ = kFailed;
  answer_state_ = kAnswerFailed;
  // End closes the socket, then asks the server to remove this connection. Each caller returns
  // right after it.
  End(ERR_LIBEVENT);
}

void TransferConnection::Close(bufferevent* /*bev*/, err_t result) {
  rate_floor_.Stop();
  if (bev_ != nullptr) {
    bufferevent_free(bev_);
    bev_ = nullptr;
  }
  pending_.reset();
  // Close frees the socket but keeps the parser and the locks, which ReleaseRequest lets go.
  result_ = result;
}

void TransferConnection::End(err_t result) {
  Close(nullptr, result);
  server_->RemoveConnection(id_);
}

void TransferConnection::Fail(std::unique_ptr<IHttpResponseWriter> answer) {
  state_ = kFailed;
  // Fail always leaves a writer to send: a null answer is replaced by a plain 500 writer.
  if (!answer) answer = std::make_unique<ErrorResponseWriter>(kServerErrorStatus);
  writer_ = std::move(answer);
  // Nothing more of this request is written into the tree: what it left
  // goes now, not when the requester lets the connection go.
  ReleaseRequest();
}

void TransferConnection::FailWithCode(err_t code) { Fail(CreateErrorResponseWriter(code)); }

std::string TransferConnection::PeerAddress() const {
  sockaddr_storage peer;
  socklen_t length = sizeof(peer);
  std::string text;
  int fd = bev_ != nullptr ? bufferevent_getfd(bev_) : -1;
  // No socket, a failed getpeername or a failed conversion each yield an empty address.
  if (fd < 0 || getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &length) != 0 ||
      OsSockaddrToIpString(reinterpret_cast<const sockaddr*>(&peer), &text) != 0) {
    return std::string();  // no address: no device speaks from it
  }
  return text;
}

bool TransferConnection::CheckTrees(HttpRequestHead* head) {
  const std::string& addressed = head->remote_tree_uuid();
  const std::string& requester = head->local_tree_uuid();
  // The addressed uuid must be valid. The requester's uuid may be empty, but if present it must be
  // valid too.
  if (!IsValidUuid(addressed) || (!requester.empty() && !IsValidUuid(requester))) {
    QN_LOG_WARN("Transfer request with an invalid tree uuid refused.");
    return false;
  }
  std::unique_ptr<Tree> tree(Tree::GetByUuid(addressed));
  if (!tree || !tree->IsLocal()) {
    QN_LOG_WARN("Tree(%s) is not a tree of this device, request refused.", addressed.c_str());
    return false;
  }
  local_tree_id_ = tree->id();
  ITreeAgent* agent = server_->GetTreeAgent();
  TransferKind kind = kTransferGet;
  // Example: PUT tar is a push, PUT with any other path is an upload, and every GET is a get.
  if (head->method() == "PUT") kind = head->path() == "tar" ? kTransferPush : kTransferUpload;
  if (!agent->AdmitTransfer(kind, addressed, requester, PeerAddress())) return false;
  if (requester.empty()) return true;
  remote_tree_id_ = agent->GetTreeId(requester);
  // A requester tree the agent knows (id not -1) must share the addressed tree's sync. An unknown
  // one passes with remote_tree_id_ left at -1.
  if (remote_tree_id_ != -1 && agent->GetSyncId(requester) != tree->sync_id()) {
    QN_LOG_WARN("Tree(%s) and Tree(%s) are not of one sync, request refused.",
                requester.c_str(), addressed.c_str());
    remote_tree_id_ = -1;
    return false;
  }
  return true;
}

bool TransferConnection::CreateBodyParser(HttpRequestHead* head) {
  ITreeAgent* agent = server_->GetTreeAgent();
  if (agent == nullptr) {
    QN_LOG_ERROR("Transfer server has no tree agent.");
    return false;
  }
  if (!CheckTrees(head)) return false;
  const std::string& addressed = head->remote_tree_uuid();
  const std::string& requester = head->local_tree_uuid();

  if (remote_tree_id_ != -1) {
    if (!agent->TryLock(local_tree_id_, remote_tree_id_)) {
      QN_LOG_WARN("TryLock fail(local_tree: %s, remote_tree: %s)", requester.c_str(),
                  addressed.c_str());
      result_ = ERR_GENERAL;
      // Example: the side whose requester uuid compares greater schedules a sync 100 ms later. The
      // peer sees the same pair reversed and does not.
      if (requester > addressed) {
        // Both sides refused each other's push: only the side whose own tree
        // uuid is the smaller one tries again.
        timeval delay = {0, kBusyPairSyncDelayMs * 1000};
        server_->GetBase()->DispatchAsync(IssueSyncStep,
                                          new TreePair{local_tree_id_, remote_tree_id_}, &delay,
                                          DeleteArg<TreePair>);
      }
      return false;
    }
    pair_locked_ = true;
  }

  if (head->method() == "PUT") {
    // Any PUT also locks the local tree against itself, while a GET needs only the pair lock.
    if (!agent->TryLock(local_tree_id_, local_tree_id_)) {
      QN_LOG_WARN("TryLock fail(local_tree: %s)", requester.c_str());
      result_ = ERR_GENERAL;
      return false;
    }
    tree_locked_ = true;
    // A false return from here on leaves the locks held, and the caller's Fail releases them
    // through ReleaseRequest.
    if (head->path() != "tar" && head->path() != "tar/upload") return false;
    // The last argument is true for tar/upload and false for a plain push.
    auto parser = std::make_unique<TarPutRequestParser>(agent, *head, head->path() != "tar");
    if (!parser->ready()) return false;
    parser_ = std::move(parser);
    return true;
  }
  if (head->method() == "GET" && head->path() == "tar") {
    std::unique_ptr<Tree> tree(Tree::GetById(local_tree_id_));
    // A GET needs the tree's root folder, so a tree without one is refused.
    if (!tree || tree->root().empty()) return false;
    parser_ = std::make_unique<TarGetRequestParser>(agent, tree->root(), addressed);
    return true;
  }
  return false;
}

void TransferConnection::IssueSyncStep(void* arg) {
  // Takes ownership of the TreePair so it is freed after the sync is issued.
  std::unique_ptr<TreePair> pair(static_cast<TreePair*>(arg));
  IssueSync(pair->local_tree_id, pair->remote_tree_id);
}

void TransferConnection::OnRead(bufferevent* /*bev*/) {
  if (bev_ == nullptr) return;
  // While draining, every arriving byte is dropped. Past kMaxDrainedBytes (4 MiB) the connection
  // ends with the result kept from the request.
  if (draining_) {
    evbuffer* input = bufferevent_get_input(bev_);
    size_t length = evbuffer_get_length(input);
    evbuffer_drain(input, length);
    drained_ += length;
    if (drained_ > kMaxDrainedBytes) End(result_);
    return;
  }
  // One read callback may carry both head and body, so the loop moves straight from the head to
  // the body without waiting for another callback. A failure sets state_ to kFailed, which stops
  // the loop.
  while (state_ == kReadingHead || state_ == kReadingBody) {
    if (state_ == kReadingHead) {
      err_t result = head_.Read(bev_);
      // ERR_AGAIN means more bytes are needed, and the next read callback resumes in the same
      // state.
      if (result == ERR_AGAIN) return;
      if (result != ERR_SUCCESS) {
        FailWithCode(result);
        break;
      }
      if (CreateBodyParser(&head_)) {
        state_ = kReadingBody;
      } else {
        Fail(std::make_unique<ErrorResponseWriter>(kRefusedStatus));
      }
    } else {
      err_t result = parser_->Parse(bev_);
      if (result == ERR_AGAIN) return;
      if (result != ERR_SUCCESS) {
        FailWithCode(result);
        break;
      }
      TakeAnswerFromParser();
    }
  }
  // Reached once an answer is chosen or the request has failed; StartAnswer ignores every other
  // state.
  StartAnswer();
}

void TransferConnection::TakeAnswerFromParser() {
  writer_ = parser_->CreateResponseWriter(&head_);
  if (writer_) {
    state_ = kAnswering;
  } else {
    // A parser that produces no writer ends as a 500 answer.
    Fail(std::make_unique<ErrorResponseWriter>(kServerErrorStatus));
  }
}

void TransferConnection::StartAnswer() {
  if (state_ != kAnswering && state_ != kFailed) return;
  // Reading stops once the answer begins; any later input is left to draining.
  bufferevent_disable(bev_, EV_READ);
  if (!writer_) return;
  bufferevent_enable(bev_, EV_WRITE);
  // The first write step runs at once instead of waiting for a write callback.
  OnWrite(bev_);
}

void TransferConnection::OnEvent(bufferevent* /*bev*/, short events) {
  if (bev_ == nullptr) return;
  if (events & BEV_EVENT_CONNECTED) {
    QN_LOG_INFO("connect success.");
    return;
  }
  // The requester closed its sending side, so whatever has arrived is taken as the whole request.
  if ((events & BEV_EVENT_EOF) && (events & BEV_EVENT_READING)) {
    QN_LOG_INFO("Connection read end has been closed.\n");
    read_end_closed_ = true;
    if (draining_) {
      End(result_);
      return;
    }
    if (state_ == kReadingHead) {
      if (head_.IsComplete() != ERR_SUCCESS) {
        Fail(std::make_unique<ErrorResponseWriter>(kRefusedStatus));
      } else if (CreateBodyParser(&head_)) {
        state_ = kReadingBody;
      } else {
        Fail(std::make_unique<ErrorResponseWriter>(kRefusedStatus));
      }
    }
    if (state_ == kReadingBody) {
      // ParseBody gets the chance to finish with everything received, since no more input can
      // come.
      if (parser_->ParseBody(bev_) != ERR_SUCCESS) {
        Fail(std::make_unique<ErrorResponseWriter>(kRefusedStatus));
      } else {
        TakeAnswerFromParser();
      }
    }
    StartAnswer();
    return;
  }
  if ((events & BEV_EVENT_EOF) && (events & BEV_EVENT_WRITING)) {
    QN_LOG_INFO("Connection write end has been closed.\n");
    answer_state_ = kAnswerFailed;
    End(ERR_LIBEVENT);
    return;
  }
  if (events & BEV_EVENT_ERROR) {
    int error = EVUTIL_SOCKET_ERROR();
    QN_LOG_ERROR("Got an error on the connection: %s\n", strerror(error));
    state_ = kFailed;
    answer_state_ = kAnswerFailed;
    // An error while draining keeps the request's result, because the answer has already been
    // sent.
    End(draining_ ? result_ : ERR_LIBEVENT);
    return;
  }
  if (events & BEV_EVENT_TIMEOUT) {
    QN_LOG_ERROR("Timeouton the connection");
    state_ = kFailed;
    answer_state_ = kAnswerFailed;
    End(ERR_LIBEVENT);
    return;
  }
}

void TransferConnection::OnWrite(bufferevent* /*bev*/) {
  if (bev_ == nullptr || draining_ || !writer_) return;
  evbuffer* output = bufferevent_get_output(bev_);
  // Steps run until the output holds a good piece to send; then the loop
  // lets the socket drain it.
  while ((answer_state_ == kAnswerHead || answer_state_ == kAnswerBody) &&
         evbuffer_get_length(output) < kTransferOutputLimit) {
    // answer_state_ moves to kAnswerBody before the head is written, so the head goes out once and
    // the loop's next turn starts the body.
    if (answer_state_ == kAnswerHead) {
      answer_state_ = kAnswerBody;
      writer_->WriteHead(bev_);
      continue;
    }
    err_t result = writer_->WriteBody(bev_);
    if (result == ERR_AGAIN) continue;
    // Any result other than ERR_AGAIN and ERR_SUCCESS counts as a failed answer.
    answer_state_ = result == ERR_SUCCESS ? kAnswerComplete : kAnswerFailed;
    // The next write callback comes once the output buffer is empty.
    bufferevent_setwatermark(bev_, EV_WRITE, 0, 0);
  }
  if (answer_state_ == kAnswerFailed) {
    // A failed answer ends the connection with ERR_TAR without waiting for the output to empty.
    End(ERR_TAR);
    return;
  }
  if (answer_state_ == kAnswerComplete) {
    // Ending waits until the last byte has left the output buffer; the zero watermark brings the
    // callback that finishes the job.
    if (evbuffer_get_length(output) != 0) return;
    // A failed request whose sender has not closed its side goes to draining instead of ending.
    if (state_ == kFailed && !read_end_closed_) {
      StartDraining();
      return;
    }
    End(ERR_SUCCESS);
    return;
  }
  // At most one async step is queued at a time: pending_ stays set until RunAsyncWrite runs, and a
  // step queued for a gone connection finds its weak pointer expired.
  if (!pending_ && evbuffer_get_length(output) < kTransferOutputLimit) {
    pending_ = std::make_shared<AsyncWrite>(this);
    server_->GetBase()->DispatchAsync(RunAsyncWrite, new std::weak_ptr<AsyncWrite>(pending_),
                                      nullptr, DeleteArg<std::weak_ptr<AsyncWrite>>);
  }
}

void TransferConnection::StartDraining() {
  // The requester may still be sending: end our side and drop what comes
  // until it closes, so that it reads the answer whole.
  draining_ = true;
  // The answer went out whole, so ends during draining report success unless a request result says
  // otherwise.
  result_ = ERR_SUCCESS;
  // Shutting only the write side tells the requester the answer is complete while still letting
  // its data arrive.
  ShutdownSocket(bufferevent_getfd(bev_), "w");
  bufferevent_disable(bev_, EV_WRITE);
  bufferevent_enable(bev_, EV_READ);
  // What a failed parser left unread may fill the input to its high-water
  // mark, where reading stays paused until the input shrinks: drop it now,
  // or neither more bytes nor the requester's end would ever be seen.
  OnRead(bev_);
}

void TransferConnection::RunAsyncWrite(void* weak_step) {
  std::unique_ptr<std::weak_ptr<AsyncWrite>> weak(
      static_cast<std::weak_ptr<AsyncWrite>*>(weak_step));
  // An expired pointer means the connection reset pending_ or was destroyed, and the step then
  // does nothing.
  std::shared_ptr<AsyncWrite> step = weak->lock();
  if (!step) return;
  TransferConnection* connection = step->connection();
  // Clearing pending_ first lets OnWrite queue a new step.
  connection->pending_.reset();
  if (connection->bev_ != nullptr) connection->OnWrite(connection->bev_);
}

}  // namespace qn
