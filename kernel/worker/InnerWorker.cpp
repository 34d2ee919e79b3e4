/*
 * Binds each message code the inner worker takes to its handler, and answers the user interface's
 * monitor report with an empty response and nothing more.
 */
#include "kernel/worker/InnerWorker.h"

#include "kernel/worker/FsEventTask.h"
#include "kernel/worker/IssueDeviceInfoHandler.h"
#include "kernel/worker/IssuePushDeviceInfoHandler.h"
#include "kernel/worker/IssuePushSyncInfoHandler.h"
#include "kernel/worker/IssuePushTreeInfoHandler.h"
#include "kernel/worker/IssueTokenChangedHandler.h"
#include "kernel/worker/UpdateAllTreePairStatusHandler.h"

namespace qn {

err_t ReportUiMonitorHandler::HandleMessage(const ZmqSocket& socket, const MsgHead& /*head*/,
                                            void* /*context*/) {
  // The handler reads nothing from the request; it only sends the empty answer back on the socket
  // the request came in on.
  ReportUiMonitorResponse response;
  return Request::SendTo(response, socket);
}

InnerWorker::InnerWorker() : Worker("InnerWorker") {
  // Each code gets one new handler object. A monitor report is handled by running an FsEventTask
  // inside MonitorReportEventHanlder.
  AddHandler(MC_MONITOR_REPORT_EVENT_REQUEST, new MonitorReportEventHanlder);
  AddHandler(MC_ISSUE_DEVICE_INFO_REQUEST, new IssueDeviceInfoHandler);
  AddHandler(MC_ISSUE_PUSH_DEVICE_INFO_REQUEST, new IssuePushDeviceInfoHandler);
  AddHandler(MC_ISSUE_PUSH_DEVICE_META_REQUEST, new IssuePushDeviceMetaHandler);
  AddHandler(MC_ISSUE_PUSH_SYNC_INFO_REQUEST, new IssuePushSyncInfoHandler);
  AddHandler(MC_ISSUE_PUSH_TREE_INFO_REQUEST, new IssuePushTreeInfoHandler);
  AddHandler(MC_UPDATE_ALL_TREE_PAIR_STATUS_REQUEST, new UpdateAllTreePairStatusHandler);
  AddHandler(MC_ISSUE_TOKEN_CHANGED_REQUEST, new IssueTokenChangedHandler);
  AddHandler(MC_REPORT_UI_MONITOR_REQUEST, new ReportUiMonitorHandler);
}

}  // namespace qn
