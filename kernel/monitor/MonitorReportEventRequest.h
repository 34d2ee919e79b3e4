// The change monitor's report of one tree root's events to the inner
// workers.
#ifndef QN_MONITOR_MONITOR_REPORT_EVENT_REQUEST_H_
#define QN_MONITOR_MONITOR_REPORT_EVENT_REQUEST_H_

#include "kernel.pb.h"
#include "kernel/monitor/FsEvent.h"
#include "kernel/utils/Message.h"

namespace qn {

class MonitorReportEventRequest : public Request {
 public:
  google::protobuf::Message* mutable_msg() override { return &body; }
  MsgCode msg_code() const override { return MC_MONITOR_REPORT_EVENT_REQUEST; }
  MsgMonitorReportEventRequest body;
};

// The message's event type of an FsEvent type, and back (an unknown message
// type becomes an attribute change).
MsgReportEventType FsEventTypeToMsg(int type);
int MsgEventTypeToFs(int type);

}  // namespace qn

#endif  // QN_MONITOR_MONITOR_REPORT_EVENT_REQUEST_H_
