/*
 * Turns each issuer call into messages pushed over in-process ZeroMQ sockets to the router's
 * fronters; the two route commands instead make a request-reply exchange with the router's command
 * endpoint. The fan-out issuers first read Tree rows through the content resolver with
 * QueryTreeInts and build tree-id pairs from them. They then send every pair over a single PUSH
 * socket, opened by SendSyncs or by the issuer itself. Nothing is kept between calls beyond the
 * static InnerRequestIssuer, which has no fields.
 */
#include "kernel/utils/IssueInnerRequests.h"

#include <zmq.h>

#include <memory>
#include <utility>
#include <vector>

#include "kernel/database/ContentResolver.h"
#include "kernel/database/ContentUris.h"
#include "kernel/database/ICursor2.h"
#include "kernel/database/Selection.h"
#include "kernel/utils/AbortRegistry.h"
#include "kernel/utils/InnerRequests.h"
#include "kernel/utils/Log.h"
#include "kernel/utils/TableCodes.h"
#include "kernel/utils/ZmqContext.h"
#include "kernel/utils/ZmqSocket.h"

namespace qn {

namespace {

// A PUSH socket connected to one of the router's fronters, or none without
// the process-wide context.
std::unique_ptr<ZmqSocket> ConnectPush(const char* uri) {
  ZmqContext* context = GetGlobalContext();
  if (context == nullptr) return nullptr;
  std::unique_ptr<ZmqSocket> socket(new ZmqSocket(*context, ZMQ_PUSH, 0));
  // A failed connect discards the new socket here, so callers only ever receive a connected socket
  // or null.
  if (socket->Connect(uri) != ERR_SUCCESS) return nullptr;
  return socket;
}

void PushOne(const char* uri, const Message& request) {
  // The socket lives for this call only and closes when it leaves scope right after the send.
  std::unique_ptr<ZmqSocket> socket = ConnectPush(uri);
  // One-way: nothing is awaited and a failed send is not reported.
  if (socket != nullptr) (void)Request::SendTo(request, *socket);
}

// The integer columns of the Tree rows that |where| selects, row by row.
std::vector<std::vector<int>> QueryTreeInts(const char* const* columns, int count,
                                           const Selection& where) {
  std::vector<std::vector<int>> rows;
  std::unique_ptr<ICursor2> cursor(
      GetContentResolver()->QueryWithSelection(kTreeUri, columns, count, &where, nullptr));
  // A null cursor from a failed query yields no rows, which every caller reads as nothing to send.
  if (cursor == nullptr) return rows;
  while (cursor->MoveToNext()) {
    std::vector<int> row;
    // Columns are read by position, so row[i] matches columns[i]; with {"id", "sync_id"}, row[1]
    // is the sync id.
    for (int i = 0; i < count; ++i) row.push_back(cursor->GetInt(i));
    rows.push_back(std::move(row));
  }
  return rows;
}

void SendSyncs(const std::vector<std::pair<int, int>>& pairs, bool is_manual = false) {
  // An empty list returns before any socket is opened.
  if (pairs.empty()) return;
  std::unique_ptr<ZmqSocket> socket = ConnectPush(kSyncFronterUri);
  if (socket == nullptr) return;
  // One SyncRequest is reused for every pair: is_manual is set once for all, and both tree ids are
  // overwritten before each send.
  SyncRequest request;
  request.body.set_is_manual(is_manual);
  for (const std::pair<int, int>& pair : pairs) {
    request.body.set_local_tree_id(pair.first);
    request.body.set_remote_tree_id(pair.second);
    (void)Request::SendTo(request, *socket);  // one-way, see above
  }
}

template <typename Req, typename Resp>
err_t RouteCommand(const char* name) {
  ZmqContext* context = GetGlobalContext();
  // This error stands when there is no context. Each later step runs only if the one before
  // succeeded, so the first failure is the one logged and returned.
  err_t error = ERR_NOT_STARTUP;
  if (context != nullptr) {
    ZmqSocket socket(*context, ZMQ_REQ, 0);
    error = socket.Connect(kRouterCmdUri);
    Req request;
    // A REQ socket must send before it may receive, which is why the receive depends on the send's
    // success.
    if (error == ERR_SUCCESS) error = Request::SendTo(request, socket);
    Resp response;
    if (error == ERR_SUCCESS) error = Response::RecvFrom(response, socket);
  }
  if (error != ERR_SUCCESS) QN_LOG_ERROR("%s fail : %s", name, ErrorText(error));
  return error;
}

class InnerRequestIssuer : public ISyncIssuer {
 public:
  void IssueSync(int local_tree_id, int remote_tree_id) override {
    SendSyncs({{local_tree_id, remote_tree_id}});
  }

  void IssueSyncWithLocalTree(int sync_id, int tree_id) override {
    const char* id[] = {"id"};
    Selection is_live("%s = %d AND %s = %d AND %s = %d AND %s = %d", "id", tree_id, "sync_id",
                      sync_id, "status", TableTree::STATUS_NORMAL, "is_enabled", 1);
    // The first query only confirms that tree_id is a normal enabled tree of sync_id. If no row
    // comes back, nothing is sent.
    if (QueryTreeInts(id, 1, is_live).empty()) return;
    Selection others("%s = %d AND %s != %d AND %s = %d", "sync_id", sync_id, "id", tree_id,
                     "status", TableTree::STATUS_NORMAL);
    std::vector<std::pair<int, int>> pairs;
    for (const std::vector<int>& row : QueryTreeInts(id, 1, others)) {
      // tree_id is always the local end; tree 5 in a sync with trees 7 and 9 yields (5,7) and
      // (5,9).
      pairs.emplace_back(tree_id, row[0]);
    }
    SendSyncs(pairs);
  }

  void IssueRefresh(int tree_id) override {
    RefreshRequest request;
    request.body.set_tree_id(tree_id);
    PushOne(kRefreshFronterUri, request);
  }

  void IssuePushDeviceMeta(int device_id) override {
    IssuePushDeviceMetaRequest request;
    // -1 leaves device_id unset, which the header defines as all devices.
    if (device_id != -1) request.body.set_device_id(device_id);
    PushOne(kInnerPullFronterUri, request);
  }
};

}  // namespace

void IssuePushSyncInfo(int sync_id, int device_id) {
  IssuePushSyncInfoRequest request;
  request.body.set_sync_id(sync_id);
  if (device_id != -1) request.body.set_device_id(device_id);
  PushOne(kInnerPullFronterUri, request);
}

void IssuePushDeviceInfo(int device_id) {
  IssuePushDeviceInfoRequest request;
  request.body.set_device_id(device_id);
  PushOne(kInnerPullFronterUri, request);
}

void IssueTokenChanged(const std::string& origin_token) {
  IssueTokenChangedRequest request;
  request.body.set_origin_token(origin_token);
  PushOne(kInnerPullFronterUri, request);
}

void IssuePushTreeInfo(int tree_id) {
  IssuePushTreeInfoRequest request;
  request.body.set_tree_id(tree_id);
  PushOne(kInnerPullFronterUri, request);
}

void IssueSyncOfPair(int local_tree_id, int remote_tree_id, bool is_manual) {
  SendSyncs({{local_tree_id, remote_tree_id}}, is_manual);
}

void IssueSyncWithRemoteTree(int sync_id, int remote_tree_id) {
  const char* id[] = {"id"};
  // Only the local device's trees become local ends. remote_tree_id is not looked up and is paired
  // exactly as given.
  Selection locals("%s = %d AND %s = %d AND %s = %d AND %s = %d", "sync_id", sync_id,
                   "device_id", static_cast<int>(TableDevice::LOCAL_DEVICE_ID), "status",
                   TableTree::STATUS_NORMAL, "is_enabled", 1);
  std::vector<std::pair<int, int>> pairs;
  for (const std::vector<int>& row : QueryTreeInts(id, 1, locals)) {
    pairs.emplace_back(row[0], remote_tree_id);
  }
  SendSyncs(pairs);
}

void IssueSyncWithDevice(int device_id) {
  const char* columns[] = {"id", "sync_id"};
  Selection of_device("%s = %d AND %s = %d", "device_id", device_id, "status",
                      TableTree::STATUS_NORMAL);
  for (const std::vector<int>& row : QueryTreeInts(columns, 2, of_device)) {
    // Columns are id then sync_id, so each of the device's trees is the remote end within its own
    // sync. Each call opens its own PUSH socket.
    IssueSyncWithRemoteTree(row[1], row[0]);
  }
}

void IssueAllRefresh() {
  const char* columns[] = {"id", "device_id"};
  Selection locals("%s = %d AND %s = %d", "status", TableTree::STATUS_NORMAL, "device_id",
                   static_cast<int>(TableDevice::LOCAL_DEVICE_ID));
  std::vector<std::vector<int>> rows = QueryTreeInts(columns, 2, locals);
  // The socket is opened only when there is at least one tree to refresh.
  if (rows.empty()) return;
  std::unique_ptr<ZmqSocket> socket = ConnectPush(kRefreshFronterUri);
  if (socket == nullptr) return;
  RefreshRequest request;
  for (const std::vector<int>& row : rows) {
    if (row[1] != TableDevice::LOCAL_DEVICE_ID) continue;
    request.body.set_tree_id(row[0]);
    (void)Request::SendTo(request, *socket);  // one-way
  }
}

void IssueSyncRequests(int sync_id, bool is_manual) {
  const char* columns[] = {"id", "device_id", "is_enabled"};
  Selection of_sync("%s = %d AND %s = %d", "sync_id", sync_id, "status",
                    TableTree::STATUS_NORMAL);
  std::vector<int> locals;
  std::vector<int> all;
  for (const std::vector<int>& row : QueryTreeInts(columns, 3, of_sync)) {
    // Remote trees join all whatever their is_enabled value, while a local tree joins both lists
    // only when enabled. With local enabled 1, local disabled 2 and remote 3, locals is {1} and
    // all is {1,3}, giving the single pair (1,3).
    if (row[1] != TableDevice::LOCAL_DEVICE_ID) {
      all.push_back(row[0]);
    } else if (row[2] != 0) {
      locals.push_back(row[0]);
      all.push_back(row[0]);
    }
  }
  // Without an enabled local tree there is no pair to send, so no socket is opened.
  if (locals.empty()) return;
  std::unique_ptr<ZmqSocket> socket = ConnectPush(kSyncFronterUri);
  if (socket == nullptr) return;
  SyncRequest request;
  request.body.set_is_manual(is_manual);
  for (int local : locals) {
    for (int other : all) {
      // Every local tree is also in all, so this check keeps a tree from being paired with itself.
      if (other == local) continue;
      // Done before the pair's send, for manual requests only.
      if (is_manual) AbortEnableTreePair(local, other);
      request.body.set_local_tree_id(local);
      request.body.set_remote_tree_id(other);
      (void)Request::SendTo(request, *socket);  // one-way
    }
  }
}

err_t IssueRouteStartup() {
  return RouteCommand<RouteStartupRequest, RouteStartupResponse>("RouteStartup");
}

err_t IssueRouteShutdown() {
  return RouteCommand<RouteShutdownRequest, RouteShutdownResponse>("RouteShutdown");
}

ISyncIssuer* GetInnerRequestIssuer() {
  // A function-local static gives one issuer for the process, built on first call, so the returned
  // pointer stays valid for as long as it is registered.
  static InnerRequestIssuer issuer;
  return &issuer;
}

}  // namespace qn
