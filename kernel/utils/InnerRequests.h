// The messages that kernel threads send each other through the router: scan
// and sync requests with their replies, the inner workers' jobs, and the
// router's commands. Each carries its body (when it has one) as |body|.
#ifndef QN_UTILS_INNER_REQUESTS_H_
#define QN_UTILS_INNER_REQUESTS_H_

#include "kernel.pb.h"
#include "kernel/utils/Message.h"

namespace qn {

namespace internal {

// A framed message of |kCode| with a |Body|.
template <typename Base, MsgCode kCode, typename Body>
class WithBody : public Base {
 public:
  google::protobuf::Message* mutable_msg() override { return &body; }
  MsgCode msg_code() const override { return kCode; }
  Body body;
};

// A framed message of |kCode| without body.
template <typename Base, MsgCode kCode>
class WithoutBody : public Base {
 public:
  google::protobuf::Message* mutable_msg() override { return nullptr; }
  MsgCode msg_code() const override { return kCode; }
};

}  // namespace internal

// A full scan of one tree, and its reply naming the tree.
class RefreshRequest
    : public internal::WithBody<Request, MC_REFRESH_REQUEST, MsgRefreshRequest> {};
class RefreshResponse
    : public internal::WithBody<Response, MC_REFRESH_RESPONSE, MsgRefreshResponse> {};

// A sync of one (local tree, remote tree) pair, and its reply naming the
// pair.
class SyncRequest : public internal::WithBody<Request, MC_SYNC_REQUEST, MsgSyncRequest> {};
class SyncResponse : public internal::WithBody<Response, MC_SYNC_RESPONSE, MsgSyncResponse> {};

// Jobs of the inner workers. An optional device id left unset means every
// device.
class IssueTokenChangedRequest
    : public internal::WithBody<Request, MC_ISSUE_TOKEN_CHANGED_REQUEST,
                                MsgIssueTokenChangedRequest> {};
class IssueDeviceInfoRequest
    : public internal::WithBody<Request, MC_ISSUE_DEVICE_INFO_REQUEST,
                                MsgIssueDeviceInfoRequest> {};
class IssuePushDeviceInfoRequest
    : public internal::WithBody<Request, MC_ISSUE_PUSH_DEVICE_INFO_REQUEST,
                                MsgIssuePushDeviceInfoRequest> {};
class IssuePushDeviceMetaRequest
    : public internal::WithBody<Request, MC_ISSUE_PUSH_DEVICE_META_REQUEST,
                                MsgIssuePushDeviceMetaRequest> {};
class IssuePushSyncInfoRequest
    : public internal::WithBody<Request, MC_ISSUE_PUSH_SYNC_INFO_REQUEST,
                                MsgIssuePushSyncInfoRequest> {};
class IssuePushTreeInfoRequest
    : public internal::WithBody<Request, MC_ISSUE_PUSH_TREE_INFO_REQUEST,
                                MsgIssuePushTreeInfoRequest> {};

// The answers of the inner workers' jobs: none has a body.
class MonitorReportEventResponse
    : public internal::WithoutBody<Response, MC_MONITOR_REPORT_EVENT_RESPONSE> {};
class IssueDeviceInfoResponse
    : public internal::WithoutBody<Response, MC_ISSUE_DEVICE_INFO_RESPONSE> {};
class IssuePushDeviceInfoResponse
    : public internal::WithoutBody<Response, MC_ISSUE_PUSH_DEVICE_INFO_RESPONSE> {};
class IssuePushDeviceMetaResponse
    : public internal::WithoutBody<Response, MC_ISSUE_PUSH_DEVICE_META_RESPONSE> {};
class UpdateAllTreePairStatusResponse
    : public internal::WithoutBody<Response, MC_UPDATE_ALL_TREE_PAIR_STATUS_RESPONSE> {};
class IssuePushSyncInfoResponse
    : public internal::WithoutBody<Response, MC_ISSUE_PUSH_SYNC_INFO_RESPONSE> {};
class IssuePushTreeInfoResponse
    : public internal::WithoutBody<Response, MC_ISSUE_PUSH_TREE_INFO_RESPONSE> {};
class IssueTokenChangedResponse
    : public internal::WithoutBody<Response, MC_ISSUE_TOKEN_CHANGED_RESPONSE> {};
class ReportUiMonitorRequest
    : public internal::WithoutBody<Request, MC_REPORT_UI_MONITOR_REQUEST> {};
class ReportUiMonitorResponse
    : public internal::WithoutBody<Response, MC_REPORT_UI_MONITOR_RESPONSE> {};

// Asks the query cache to rebuild its lists.
class QueryCacheUpdateRequest
    : public internal::WithoutBody<Request, MC_QUERY_CACHE_UPDATE_REQUEST> {};

// The router's commands.
class RouteStartupRequest : public internal::WithoutBody<Request, MC_ROUTE_STARTUP_REQUEST> {};
class RouteStartupResponse
    : public internal::WithoutBody<Response, MC_ROUTE_STARTUP_RESPONSE> {};
class RouteShutdownRequest : public internal::WithoutBody<Request, MC_ROUTE_SHUTDOWN_REQUEST> {};
class RouteShutdownResponse
    : public internal::WithoutBody<Response, MC_ROUTE_SHUTDOWN_RESPONSE> {};
class SetRoutePortRequest
    : public internal::WithBody<Request, MC_SET_ROUTE_PORT_REQUEST, MsgSetRoutePortRequest> {};
class SetRoutePortResponse
    : public internal::WithoutBody<Response, MC_SET_ROUTE_PORT_RESPONSE> {};

// The router's in-process endpoints.
constexpr const char kOuterBackendUri[] = "inproc://outer_backend";
constexpr const char kInnerFronterUri[] = "inproc://inner_fronter";
constexpr const char kInnerPullFronterUri[] = "inproc://inner_pull_fronter";
constexpr const char kInnerBackendUri[] = "inproc://inner_backend";
constexpr const char kSyncFronterUri[] = "inproc://sync_fronter";
constexpr const char kSyncBackendUri[] = "inproc://sync_backend";
constexpr const char kRefreshFronterUri[] = "inproc://refresh_fronter";
constexpr const char kRefreshBackendUri[] = "inproc://refresh_backend";
constexpr const char kRouterCmdUri[] = "inproc://router_cmd";
// The kernel's shut-down broadcast: one empty message ends every loop.
constexpr const char kExitUri[] = "inproc://exit";

}  // namespace qn

#endif  // QN_UTILS_INNER_REQUESTS_H_
