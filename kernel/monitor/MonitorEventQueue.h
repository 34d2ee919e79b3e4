// The change monitor's pending events and the rule of when each may leave.
//
// Events are merged per tree root, rename cookie and full path; the newest
// type replaces an older one. Creations, modifications and rename halves
// take the time of their latest event; deletions and attribute changes keep
// the time the entry had. At a flush:
// - an ordinary event (cookie 0) that is a creation or modification leaves
//   once it has been untouched for more than the quiet time; any other
//   leaves at once;
// - the two halves of a rename (adjacent paths of one cookie whose types
//   differ) leave together, whatever their age; a lone half leaves once it
//   is older than the quiet time.
#ifndef QN_MONITOR_MONITOR_EVENT_QUEUE_H_
#define QN_MONITOR_MONITOR_EVENT_QUEUE_H_

#include <stdint.h>

#include <map>
#include <string>
#include <vector>

#include "kernel.pb.h"

namespace qn {

class MonitorEventQueue {
 public:
  // Merges the request's events, stamped |now_ms| where the rule says.
  void Add(const MsgMonitorReportEventRequest& request, int64_t now_ms);
  // Appends one request per tree root (in byte order of the roots) with the
  // events that may leave at |now_ms|, and removes them. True when events
  // stay pending.
  bool Flush(int64_t now_ms, int64_t quiet_ms, std::vector<MsgMonitorReportEventRequest>* out);
  bool empty() const { return roots_.empty(); }

 private:
  struct Entry {
    int type = 0;
    int64_t time = 0;
  };
  using Paths = std::map<std::string, Entry>;
  using Cookies = std::map<int64_t, Paths>;
  std::map<std::string, Cookies> roots_;
};

}  // namespace qn

#endif  // QN_MONITOR_MONITOR_EVENT_QUEUE_H_
