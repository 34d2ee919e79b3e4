/*
 * Checks that each Issue function forwards to the IDiscoverControl registered with
 * SetDiscoverControl and is dropped while none is set; RecordingControl keeps the name of each
 * call it gets, in order.
 */
#include "kernel/utils/DiscoverHooks.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace qn {
namespace {

class RecordingControl : public IDiscoverControl {
 public:
  void Broadcast() override { calls.push_back("broadcast"); }
  void DhtAnnounce() override { calls.push_back("announce"); }
  void SetBackground() override { calls.push_back("background"); }
  void SetForeground() override { calls.push_back("foreground"); }
  std::vector<std::string> calls;
};

TEST(DiscoverHooksTest, RequestsReachTheRegisteredServerOnly) {
  RecordingControl control;
  IssueBroadcast();  // no server yet: dropped
  SetDiscoverControl(&control);
  IssueBroadcast();
  IssueDhtAnnounce();
  // The combined call announces first, then broadcasts.
  IssueDhtAnnounceAndBroadcast();
  IssueDiscoverSetBackground();
  IssueDiscoverSetForeground();
  // Unregistering with nullptr makes the next request a no-op.
  SetDiscoverControl(nullptr);
  IssueDiscoverSetForeground();
  EXPECT_EQ((std::vector<std::string>{"broadcast", "announce", "announce", "broadcast",
                                      "background", "foreground"}),
            control.calls);
}

}  // namespace
}  // namespace qn
