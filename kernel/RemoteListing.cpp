/*
 * Brings this device's stored copies of a sync's remote trees up to date, then lists the direct
 * children of one folder. FindRemoteTree runs in rounds, each with a fresh issuer. The first round
 * asks every reachable live remote tree at every address of its device. The first answer without
 * an error then fixes the host, port, tree and starting point for later pages, and every page is
 * stored as it arrives. ListSync checks the sync and path, runs that refresh, and lists the
 * freshest reachable remote copy before the local tree, so a name in both comes from the remote
 * one.
 */
#include "kernel/RemoteListing.h"

#include <memory>
#include <set>

#include "kernel/database/ContentResolver.h"
#include "kernel/database/ContentUris.h"
#include "kernel/database/DeviceStore.h"
#include "kernel/database/FindResponseStore.h"
#include "kernel/database/ICursor2.h"
#include "kernel/database/Selection.h"
#include "kernel/transfer/DownloadCache.h"
#include "kernel/utils/Config.h"
#include "kernel/utils/IssuePeerRequests.h"
#include "kernel/utils/Log.h"
#include "kernel/utils/PeerInput.h"
#include "kernel/utils/Sync.h"
#include "kernel/utils/TableCodes.h"
#include "kernel/utils/Usn.h"

namespace qn {

namespace {

constexpr int kFindTimeoutMs = 5000;

// One tree row: its uuid and the id of the device that holds it.
struct TreeRef {
  std::string uuid;
  int device_id;
};

// The live trees of the sync on other devices, in row order.
std::vector<TreeRef> RemoteTrees(int sync_id, const char* order_by) {
  static const char* const kProjection[] = {"uuid", "device_id"};
  // ListSync finds this device's own tree with device_id 0, so excluding 0 leaves only peers'
  // trees.
  Selection where("%s = %d AND %s = %d AND %s != %d", "sync_id", sync_id, "status",
                  TableTree::STATUS_NORMAL, "device_id", 0);
  std::unique_ptr<ICursor2> cursor(
      GetContentResolver()->QueryWithSelection(kTreeUri, kProjection, 2, &where, order_by));
  std::vector<TreeRef> out;
  while (cursor && cursor->MoveToNext()) {
    const char* uuid = cursor->GetString(0);
    // Rows without a uuid are skipped.
    if (uuid != nullptr) out.push_back({uuid, cursor->GetInt(1)});
  }
  return out;
}

// The remote tree whose copy was refreshed last and whose device can be
// reached now, or empty.
std::string FreshestRemoteTree(int sync_id) {
  static const char* const kProjection[] = {"uuid", "device_id"};
  Selection where("%s = %d AND %s = %d AND %s != %d AND %s != %d", "sync_id", sync_id, "status",
                  TableTree::STATUS_NORMAL, "device_id", 0, "last_find", -1);
  std::unique_ptr<ICursor2> cursor(GetContentResolver()->QueryWithSelection(
      kTreeUri, kProjection, 2, &where, "last_find DESC"));
  while (cursor && cursor->MoveToNext()) {
    const char* uuid = cursor->GetString(0);
    // Rows come newest last_find first. The route-port lookup is used only for its result, so the
    // first tree whose device has a route wins.
    if (uuid != nullptr && GetDeviceRoutePort(cursor->GetInt(1), nullptr)) return uuid;
  }
  return std::string();
}

// Appends the live entries directly inside |dir| ("" for the root) of the
// tree's File table, skipping names already in |names|. The folder is a
// byte range of paths, "dir/" up to "dir0" ('0' follows '/'), so that no
// character of a name can widen the match and case is never folded.
void ListChildren(const std::string& tree_uuid, const std::string& dir,
                  const std::string& sync_uuid, std::set<std::string>* names,
                  std::vector<FileMeta>* files) {
  static const char* const kProjection[] = {"path", "type", "length", "mtime"};
  // Example for dir "a": the range is "a/" < path < "a0". "a/b" and "a/b/c" pass. "ab" fails
  // because 'b' sorts after '0', and "a.txt" fails because '.' sorts before '/'. For the root the
  // range is "/" to "0".
  Selection where("%s = %d AND %s > ? AND %s < ?", "status", TableFile::STATUS_NORMAL, "path",
                  "path");
  where.BindString(dir + "/");
  where.BindString(dir + "0");
  std::unique_ptr<ICursor2> cursor(GetContentResolver()->QueryWithSelection(
      GenTreeProviderFileUri(tree_uuid), kProjection, 4, &where, "path"));
  while (cursor && cursor->MoveToNext()) {
    const char* text = cursor->GetString(0);
    if (text == nullptr) continue;
    const std::string path = text;
    // Drops the "dir/" prefix. "a/b/c" leaves "b/c", which holds '/' and is skipped as deeper.
    std::string name = path.substr(dir.size() + 1);
    if (name.empty() || name.find('/') != std::string::npos) continue;  // deeper
    // |names| is shared across calls, so the first tree to list a name keeps it and later
    // duplicates are dropped.
    if (!names->insert(name).second) continue;
    FileMeta meta;
    meta.name = name;
    bool is_file = cursor->GetInt(1) == TableFile::TYPE_REG;
    meta.type = is_file ? FileMeta::kTypeFile : FileMeta::kTypeDir;
    // Folders always report length 0.
    meta.length = is_file ? cursor->GetInt64(2) : 0;
    meta.mtime = cursor->GetInt64(3);
    meta.cache_path = GenDownloadCachePath(sync_uuid, path);
    // The cached copy is checked against this row's mtime and length.
    meta.has_download_cache =
        !meta.cache_path.empty() && DownloadCache::IsCached(meta.cache_path, meta.mtime, meta.length);
    files->push_back(meta);
  }
}

}  // namespace

void FindRemoteTree(const std::string& local_tree_uuid, const Sync& sync) {
  MsgFindRequest body;
  body.set_sync_uuid(sync.uuid());
  if (!local_tree_uuid.empty()) body.set_local_tree_uuid(local_tree_uuid);
  body.set_limit(kFindPageLimit);
  body.set_device_uuid(Config::device_uuid());
  body.set_is_list_sync(true);

  // An empty |host| marks the first, fan-out round. Once the first page is stored, the later
  // fields hold the peer being paged through.
  std::string host;
  int port = 0;
  std::string tree_uuid;
  int64_t since = 0;
  bool stored = false;
  for (;;) {
    IssueRequests<IssueFindRequest> issuer(kFindTimeoutMs, GetIssueRequestsKernelAbort());
    if (host.empty()) {
      for (const TreeRef& tree : RemoteTrees(sync.id(), nullptr)) {
        int route_port = 0;
        if (!GetDeviceRoutePort(tree.device_id, &route_port)) continue;
        int64_t max_usn = 0;
        err_t error = GetTreeMaxUsnFromContent(tree.uuid, &max_usn);
        if (error != ERR_SUCCESS) {
          QN_LOG_ERROR("GetTreeMaxUsnFromContent(%s) fail : %s", tree.uuid.c_str(),
                       ErrorText(error));
          continue;
        }
        // |body| is reused for each tree, with the tree and its stored max usn set before that
        // tree's requests are issued.
        body.set_remote_tree_uuid(tree.uuid);
        body.set_since(max_usn);
        for (const std::string& ip : GetDeviceIps(tree.device_id)) {
          issuer.IssueRequest(
              std::make_unique<IssueFindRequest>(sync.id(), tree.uuid, ip, route_port, body));
        }
      }
    } else {
      body.set_remote_tree_uuid(tree_uuid);
      body.set_since(since);
      issuer.IssueRequest(
          std::make_unique<IssueFindRequest>(sync.id(), tree_uuid, host, port, body));
    }
    IssueFindRequest* answer = nullptr;
    while (IssueFindRequest* next = issuer.RecvNextResponse()) {
      // In the fan-out round an error answer is passed over to wait for another peer. Once |host|
      // is fixed, any answer is taken, so an error ends the paging below.
      if (next->error() == ERR_SUCCESS || !host.empty()) {
        answer = next;
        break;
      }
    }
    // No usable answer arrived. The loop ends, but pages already stored are still stamped after
    // it.
    if (answer == nullptr) {
      std::string peers;
      QN_LOG_WARN("Recv Reponse timeout: %s", issuer.ToString(&peers));
      issuer.MarkNoResponse();
      break;
    }
    if (answer->error() != ERR_SUCCESS) {
      QN_LOG_ERROR("Find fail : %s", ErrorText(answer->error()));
      return;
    }
    const MsgRemoteMeta& meta = answer->find_response().remote_meta();
    err_t error = StoreFindResponse(sync.id(), answer->remote_tree_uuid().c_str(), meta);
    if (error != ERR_SUCCESS) {
      QN_LOG_ERROR("StoreFindResponse fail : %s", ErrorText(error));
      return;
    }
    // Only the first stored answer fixes the peer, tree and since for the pages that follow.
    if (!stored) {
      host = answer->host();
      port = answer->route_port();
      tree_uuid = answer->remote_tree_uuid();
      since = answer->since();
      stored = true;
    }
    // NextFindSince moves |since| on from this page. A false result means no page follows.
    if (!NextFindSince(meta, &since)) break;
  }
  // Not reached when an error answer or a failed store returns early.
  if (stored) StampLastFind(tree_uuid);
}

err_t ListSync(int32_t sync_id, const std::string& path, std::vector<FileMeta>* files) {
  std::unique_ptr<Sync> sync(Sync::GetById(sync_id));
  // A sync with device_id 0 is rejected here, as are missing or permission-disconnected ones.
  if (sync == nullptr || IsSyncPermDisconnected(sync->permission()) || sync->device_id() == 0) {
    QN_LOG_ERROR("Noent Sync(%d)", sync_id);
    return ERR_SYNC_NOENT;
  }
  if (!IsValidPeerPath(path)) return ERR_INVALID_PATH;
  std::string local_uuid;
  Selection local("%s = %d AND %s = %d AND %s = %d", "sync_id", sync_id, "device_id", 0,
                  "status", TableTree::STATUS_NORMAL);
  // |local_uuid| stays empty when this device has no live tree of the sync.
  GetContentResolver()->QueryStringWithSelection(kTreeUri, "uuid", &local_uuid, &local);
  FindRemoteTree(local_uuid, *sync);

  files->clear();
  // Checked again because FindRemoteTree can wait on peers first.
  if (!Sync::ExistsById(sync_id)) return ERR_SYNC_NOENT;
  const std::string remote = FreshestRemoteTree(sync_id);
  // The root maps to "", so ListChildren's range becomes "/" to "0".
  const std::string dir = path == "/" ? std::string() : path;
  std::set<std::string> names;
  // Remote first, so its entries take the shared names before the local tree's.
  if (!remote.empty()) ListChildren(remote, dir, sync->uuid(), &names, files);
  if (!local_uuid.empty()) ListChildren(local_uuid, dir, sync->uuid(), &names, files);
  return ERR_SUCCESS;
}

}  // namespace qn
