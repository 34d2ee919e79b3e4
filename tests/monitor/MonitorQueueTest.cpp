/*
 * Checks the rules that decide which paths the monitor ignores, and how MonitorEventQueue merges,
 * holds and releases events. Queue tests build report requests with Events, pass each to Add with
 * a time in milliseconds, then call Flush with a later time and the quiet period. Flush appends
 * ready requests to the output vector and returns whether anything is still held. Describe turns
 * that output into one string, so each case is checked with a single comparison.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kernel/monitor/IgnoredNames.h"
#include "kernel/monitor/MonitorEventQueue.h"

namespace qn {
namespace {

// Each path is checked against all three rules. Matching is byte-exact and case-sensitive:
// "$recycle.bin" and ".QUOREL.META" match nothing. "RECYCLER" counts as an ignored directory only
// directly under "/".
TEST(IgnoredNamesTest, RulesCompareBytesExactly) {
  struct Case {
    const char* path;
    bool ignored_name;
    bool meta;
    bool in_ignored_dir;
  } cases[] = {
      {"/a/.qntm", true, false, false},
      {"/a/.qntm12345", true, false, false},
      {"/.qntmx/f", false, false, true},
      {"/a/.thumbnails", true, false, false},
      {"/a/.thumbnailsX", false, false, false},
      {"/a/$RECYCLE.BIN", true, false, false},
      {"/a/$recycle.bin", false, false, false},
      {"/RECYCLER", true, false, true},
      {"/RECYCLER/x/y", false, false, true},
      {"/x/RECYCLER/y", false, false, false},
      {"/x/RECYCLER", true, false, false},
      {"/System Volume Information/f", false, false, true},
      {"/a/.quorel.meta", false, true, false},
      {".quorel.meta", false, true, false},
      {"/a/.QUOREL.META", false, false, false},
      {"/.QNTM1", false, false, false},
      {"/ordinary", false, false, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.ignored_name, IsIgnoredName(c.path)) << c.path;
    EXPECT_EQ(c.meta, IsMetaFile(c.path)) << c.path;
    EXPECT_EQ(c.in_ignored_dir, IsInIgnoredDir(c.path)) << c.path;
  }
}

// Builds one request for |root|. Each tuple is path, event type as an int cast to the enum, and
// move cookie.
MsgMonitorReportEventRequest Events(const std::string& root,
                                    std::vector<std::tuple<std::string, int, int64_t>> events) {
  MsgMonitorReportEventRequest request;
  request.set_tree_root(root);
  for (const auto& one : events) {
    MsgReportEvent* event = request.add_events();
    event->set_path(std::get<0>(one));
    event->set_type(static_cast<MsgReportEventType>(std::get<1>(one)));
    event->set_file_move_cookie(std::get<2>(one));
  }
  return request;
}

// "path:type:cookie" per event, requests separated by "|", root first.
std::string Describe(const std::vector<MsgMonitorReportEventRequest>& requests) {
  std::string text;
  for (const MsgMonitorReportEventRequest& request : requests) {
    // The separator goes only between requests, so one request gives no "|".
    if (!text.empty()) text += "|";
    text += request.tree_root();
    for (const MsgReportEvent& event : request.events()) {
      text += " " + event.path() + ":" + std::to_string(event.type()) + ":" +
              std::to_string(event.file_move_cookie());
    }
  }
  return text;
}

// Quiet period passed to every Flush here; an entry is ready only once strictly more than this has
// passed since it was last touched.
constexpr int64_t kQuiet = 100;

// The creation at 1000 and ten modifications every 90 ms, up to 1900, all touch one path. Each gap
// is under 100 ms, so nothing is released during the burst, and the expected output is a single
// entry of type 2.
TEST(MonitorEventQueueTest, BurstOfModificationsLeavesOnceWhenQuiet) {
  MonitorEventQueue queue;
  queue.Add(Events("/r", {{"/r/f", ET_CREATE, 0}}), 1000);
  for (int i = 1; i <= 10; ++i) queue.Add(Events("/r", {{"/r/f", ET_MODIFY, 0}}), 1000 + i * 90);
  std::vector<MsgMonitorReportEventRequest> out;
  // Last touched at 1900: not ready at 2000 (exactly 100 ms), ready after.
  EXPECT_TRUE(queue.Flush(2000, kQuiet, &out));
  // The first flush appends nothing yet reports that something is pending.
  EXPECT_EQ("", Describe(out));
  // At 2001, 101 ms have passed, so the entry leaves and Flush returns false because nothing is
  // held.
  EXPECT_FALSE(queue.Flush(2001, kQuiet, &out));
  EXPECT_EQ("/r /r/f:2:0", Describe(out));
  EXPECT_TRUE(queue.empty());
}

// Each case uses a fresh queue and flushes once. Worked timing: a lone rename half added at 1000
// is held at 1050 (50 <= 100) and leaves at 1101 (101 > 100). Deletions and attribute changes
// leave without waiting. Requests come out ordered by root, events by path bytes, so "/r/B" comes
// before "/r/b".
TEST(MonitorEventQueueTest, MergesAndOrdersAsTheRulesSay) {
  struct Case {
    const char* name;
    std::vector<std::pair<MsgMonitorReportEventRequest, int64_t>> adds;
    int64_t now;
    const char* expected;
    bool pending;
  } cases[] = {
      {"created then deleted leaves as one deletion at once",
       {{Events("/r", {{"/r/f", ET_CREATE, 0}}), 1000}, {Events("/r", {{"/r/f", ET_DELETE, 0}}), 1010}},
       1020, "/r /r/f:3:0", false},
      {"an attribute change leaves at once",
       {{Events("/r", {{"/r/f", ET_ATTRIB, 0}}), 1000}}, 1000, "/r /r/f:4:0", false},
      {"both halves of a rename leave together while young, in path order",
       {{Events("/r", {{"/r/z", ET_MOVE_FROM, 7}, {"/r/a", ET_MOVE_TO, 7}}), 1000}},
       1001, "/r /r/a:6:7 /r/z:5:7", false},
      {"a lone half waits for the quiet time",
       {{Events("/r", {{"/r/new", ET_MOVE_TO, 9}}), 1000}}, 1050, "", true},
      {"a lone half leaves after it",
       {{Events("/r", {{"/r/new", ET_MOVE_TO, 9}}), 1000}}, 1101, "/r /r/new:6:9", false},
      {"ordinary events before renames, paths in byte order",
       {{Events("/r", {{"/r/b", ET_DELETE, 0}, {"/r/B", ET_DELETE, 0}, {"/r/m1", ET_MOVE_FROM, 3},
                       {"/r/m2", ET_MOVE_TO, 3}}), 1000}},
       1000, "/r /r/B:3:0 /r/b:3:0 /r/m1:5:3 /r/m2:6:3", false},
      {"two roots: two requests in one flush",
       {{Events("/two", {{"/two/x", ET_DELETE, 0}}), 1000}, {Events("/one", {{"/one/y", ET_DELETE, 0}}), 1000}},
       1000, "/one /one/y:3:0|/two /two/x:3:0", false},
      {"a young creation stays while an old one leaves",
       {{Events("/r", {{"/r/old", ET_CREATE, 0}}), 1000}, {Events("/r", {{"/r/young", ET_CREATE, 0}}), 1090}},
       1150, "/r /r/old:1:0", true},
      {"a deletion keeps the time of the creation it replaces",
       {{Events("/r", {{"/r/f", ET_CREATE, 0}}), 1000}, {Events("/r", {{"/r/f", ET_DELETE, 0}}), 1090},
        {Events("/r", {{"/r/f", ET_MODIFY, 0}}), 1095}},
       1150, "", true},
  };
  for (Case& c : cases) {
    MonitorEventQueue queue;
    for (auto& add : c.adds) queue.Add(add.first, add.second);
    std::vector<MsgMonitorReportEventRequest> out;
    // The return value must equal |pending|, and empty() must be its opposite.
    EXPECT_EQ(c.pending, queue.Flush(c.now, kQuiet, &out)) << c.name;
    EXPECT_EQ(c.expected, Describe(out)) << c.name;
    EXPECT_EQ(!c.pending, queue.empty()) << c.name;
  }
}

}  // namespace
}  // namespace qn
