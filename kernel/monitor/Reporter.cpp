/*
 * Turns each event from the watcher into a one-event report message and pushes it to the change
 * monitor over a ZeroMQ PUSH socket. Report cuts the tree root off the event path to test for
 * ignored folders, but sends the full path and the root. A mutex serialises Connect and every
 * send, so the socket is never swapped mid-send. Until Connect has run, Report drops events
 * silently.
 */
#include "kernel/monitor/Reporter.h"

#include <zmq.h>

#include "kernel/monitor/IgnoredNames.h"
#include "kernel/monitor/MonitorReportEventRequest.h"
#include "kernel/utils/IssueInnerRequests.h"
#include "kernel/utils/Log.h"
#include "kernel/utils/Tree.h"
#include "kernel/utils/ZmqSocket.h"

namespace qn {

// Any type not listed, including unknown ones, is reported as ET_ATTRIB.
MsgReportEventType FsEventTypeToMsg(int type) {
  switch (type) {
    case FsEvent::kCreated: return ET_CREATE;
    case FsEvent::kAttributes: return ET_ATTRIB;
    case FsEvent::kModified: return ET_MODIFY;
    case FsEvent::kRemoved: return ET_DELETE;
    case FsEvent::kMovedAway: return ET_MOVE_FROM;
    case FsEvent::kMovedHere: return ET_MOVE_TO;
    default: return ET_ATTRIB;
  }
}

// The reverse mapping; ET_ATTRIB and any unlisted type come back as kAttributes, so kAttributes
// survives a round trip.
int MsgEventTypeToFs(int type) {
  switch (type) {
    case ET_CREATE: return FsEvent::kCreated;
    case ET_MODIFY: return FsEvent::kModified;
    case ET_DELETE: return FsEvent::kRemoved;
    case ET_MOVE_FROM: return FsEvent::kMovedAway;
    case ET_MOVE_TO: return FsEvent::kMovedHere;
    default: return FsEvent::kAttributes;
  }
}

Reporter::Reporter() = default;
Reporter::~Reporter() = default;

err_t Reporter::Connect(ZmqContext* context, const std::string& endpoint) {
  std::lock_guard<std::mutex> lock(send_mutex_);
  // Runs under the same lock as Report, so a reconnect replaces the socket only between sends.
  push_.reset(new ZmqSocket(*context, ZMQ_PUSH, 0));
  // No send limit: a burst never blocks the watcher's thread, and nothing
  // is dropped while the monitor catches up.
  int unlimited = 0;
  zmq_setsockopt(push_->handle(), ZMQ_SNDHWM, &unlimited, sizeof(unlimited));
  return push_->Connect(endpoint.c_str());
}

bool Reporter::IsIgnored(const std::string& path) { return IsIgnoredOrMetaName(path); }

int Reporter::Report(const std::string& root, const FsEvent& event) {
  size_t cut = root.size();
  // One trailing slash is dropped so the relative path keeps its leading "/": root "/data/" gives
  // cut 5, and "/data/a/b" becomes "/a/b". A path no longer than the root, such as the root
  // itself, becomes "/".
  if (cut > 0 && root[cut - 1] == '/') --cut;
  std::string relative = event.path.size() > cut ? event.path.substr(cut) : std::string("/");
  // Dropped before any message is built, with the same result, 0, as a sent event.
  if (IsInIgnoredDir(relative)) return 0;

  MonitorReportEventRequest request;
  request.body.set_tree_root(root);
  MsgReportEvent* out = request.body.add_events();
  out->set_path(event.path);
  out->set_type(FsEventTypeToMsg(event.type));
  out->set_file_move_cookie(event.file_move_cookie);
  std::lock_guard<std::mutex> lock(send_mutex_);
  // No socket yet because Connect has not run: the event is discarded.
  if (!push_) return 0;
  err_t err = Request::SendTo(request, *push_);
  // A failed send is only logged; callers cannot tell it from success.
  if (err != ERR_SUCCESS) QN_LOG_ERROR("Report event of %s fail : %s", event.path.c_str(), ErrorText(err));
  return 0;
}

int Reporter::ReportRootRemoved(const std::string& root) {
  std::unique_ptr<Tree> tree(Tree::GetByRoot(root));
  return 0;
}

int Reporter::ReportAllChanged() {
  IssueAllRefresh();
  return 0;
}

}  // namespace qn
