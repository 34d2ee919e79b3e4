/*
 * Keeps pending events in a three-level map, from tree root to rename cookie to path, so that
 * Flush visits roots, cookies and paths in sorted order and finds the two halves of a rename as
 * neighbouring paths of one cookie. Add overwrites an entry's type in place; Flush erases what it
 * emits and drops maps that become empty.
 */
#include "kernel/monitor/MonitorEventQueue.h"

#include <iterator>

namespace qn {

namespace {

bool TakesTime(int type) {
  return type == ET_CREATE || type == ET_MODIFY || type == ET_MOVE_FROM || type == ET_MOVE_TO;
}

void AddEvent(MsgMonitorReportEventRequest* request, const std::string& path, int64_t cookie,
              int type) {
  MsgReportEvent* event = request->add_events();
  event->set_path(path);
  event->set_type(static_cast<MsgReportEventType>(type));
  event->set_file_move_cookie(cookie);
}

}  // namespace

void MonitorEventQueue::Add(const MsgMonitorReportEventRequest& request, int64_t now_ms) {
  for (const MsgReportEvent& event : request.events()) {
    Entry& entry = roots_[request.tree_root()][event.file_move_cookie()][event.path()];
    entry.type = event.type();
    // Other types keep the entry's older time; a new entry starts at 0, which Flush counts as old
    // at once.
    if (TakesTime(entry.type)) entry.time = now_ms;
  }
}

bool MonitorEventQueue::Flush(int64_t now_ms, int64_t quiet_ms,
                              std::vector<MsgMonitorReportEventRequest>* out) {
  bool pending = false;
  for (auto root = roots_.begin(); root != roots_.end();) {
    MsgMonitorReportEventRequest request;
    request.set_tree_root(root->first);
    Cookies& cookies = root->second;
    for (auto cookie = cookies.begin(); cookie != cookies.end();) {
      Paths& paths = cookie->second;
      for (auto it = paths.begin(); it != paths.end();) {
        const Entry& entry = it->second;
        // Strictly greater: with quiet_ms 100, an event stamped 1000 can leave at 1101 but not at
        // 1100.
        bool old_enough = now_ms - entry.time > quiet_ms;
        if (cookie->first == 0) {
          if ((entry.type != ET_CREATE && entry.type != ET_MODIFY) || old_enough) {
            AddEvent(&request, it->first, 0, entry.type);
            it = paths.erase(it);
          } else {
            pending = true;
            ++it;
          }
          continue;
        }
        auto next = std::next(it);
        // Only the next path of the same cookie is tried. A move-away next to a move-here pair up
        // even while both are young; two entries of the same type do not pair.
        if (next != paths.end() && next->second.type != entry.type) {
          AddEvent(&request, it->first, cookie->first, entry.type);
          AddEvent(&request, next->first, cookie->first, next->second.type);
          paths.erase(it);
          it = paths.erase(next);
        } else if (old_enough) {
          AddEvent(&request, it->first, cookie->first, entry.type);
          it = paths.erase(it);
        } else {
          pending = true;
          ++it;
        }
      }
      // Emptied cookies and roots are erased, so empty() is true only when nothing is held.
      cookie = paths.empty() ? cookies.erase(cookie) : std::next(cookie);
    }
    if (request.events_size() > 0) out->push_back(request);
    root = cookies.empty() ? roots_.erase(root) : std::next(root);
  }
  return pending;
}

}  // namespace qn
