// Kernel code on any thread asks for background work by pushing one small
// message into one of the router's in-process endpoints, where it waits for
// a worker of the right kind. Every call opens its own socket (linger 0),
// sends and closes it, so any thread may call any issuer without a lock.
//
// One-way and fan-out issuers wait for nothing and report nothing: a failed
// connect, send or query is dropped silently. They may be called only while
// the router's endpoints are bound; before that (or without the process-wide
// ZeroMQ context) nothing is sent.
//
// The sync, local-tree sync, refresh and device-meta requests that the tree,
// sync and backup code makes reach these issuers through the hooks of
// kernel/utils/TreeHooks.h: GetInnerRequestIssuer() is what kernel control
// registers there while its router runs.
#ifndef QN_UTILS_ISSUE_INNER_REQUESTS_H_
#define QN_UTILS_ISSUE_INNER_REQUESTS_H_

#include <string>

#include "kernel/utils/ErrorCode.h"
#include "kernel/utils/TreeHooks.h"

namespace qn {

// One-way requests to the inner workers. device_id -1: every device (the
// field is then left unset).
void IssuePushSyncInfo(int sync_id, int device_id);
void IssuePushDeviceInfo(int device_id);
void IssueTokenChanged(const std::string& origin_token);
void IssuePushTreeInfo(int tree_id);

// A sync request of one pair, manual or not.
void IssueSyncOfPair(int local_tree_id, int remote_tree_id, bool is_manual);

// Fan-out sync and refresh requests, one per Tree row read.
// Every enabled normal local tree of the sync with |remote_tree_id|.
void IssueSyncWithRemoteTree(int sync_id, int remote_tree_id);
// Every normal tree of the device, as the remote end of its sync's local
// trees.
void IssueSyncWithDevice(int device_id);
// Every normal local tree.
void IssueAllRefresh();
// Every pair of a sync: each enabled normal local tree with every other
// normal tree of the sync (of this device and others; a disabled local tree
// is neither end). A manual request first puts the pair back into the abort
// registry's active set, so that it runs even where automatic syncing was
// switched off.
void IssueSyncRequests(int sync_id, bool is_manual);

// The router's route commands: wait without limit for the router's answer.
// ERR_SUCCESS, or the error of the exchange or of the router, after logging
// "RouteStartup fail : %s" / "RouteShutdown fail : %s". The router thread
// itself must never call them.
err_t IssueRouteStartup();
err_t IssueRouteShutdown();

// The issuer behind qn::IssueSync, qn::IssueSyncWithLocalTree,
// qn::IssueRefresh and qn::IssuePushDeviceMeta once registered with
// qn::SetSyncIssuer:
// - a sync (is_manual false) of one pair to "inproc://sync_fronter";
// - a sync of the local tree with every other normal tree of its sync, only
//   when the tree is a normal enabled tree of that sync;
// - a refresh of one tree to "inproc://refresh_fronter";
// - a device-meta push (device id -1: all) to the inner workers.
ISyncIssuer* GetInnerRequestIssuer();

}  // namespace qn

#endif  // QN_UTILS_ISSUE_INNER_REQUESTS_H_
