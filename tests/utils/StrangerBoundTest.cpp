/*
 * Checks StrangerBound, which decides whether a new entry from an address is admitted within a
 * time window and whether a total count calls for dropping the oldest entry. Judged by the cases,
 * the three numbers given to its constructor are the total limit, the limit per address and the
 * window length in seconds. AdmitFrom counts per address inside the current window, and
 * MustDropOldest compares a count with the total limit. Each case builds its own bound, so no
 * counts carry over from one case to the next.
 */
#include "kernel/utils/StrangerBound.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace qn {
namespace {

// One call of AdmitFrom: the address, the time in seconds passed to it, and the answer expected.
struct Step {
  const char* address;
  int64_t now_s;
  bool admitted;
};

struct RateCase {
  const char* name;
  std::vector<Step> steps;
};

// Three new entries per address in every 60 s window.
TEST(StrangerBoundTest, NewEntriesPerAddressAndWindow) {
  // With 3 per address and a 60 s window starting at 100, the fourth entry at 103 is refused and
  // so is the one at 159, since both fall in the window 100 to 159. At 160 a new window starts. A
  // time before the window's start (50 after 100) also starts a new window.
  const RateCase cases[] = {
      {"the rate of one address",
       {{"10.0.0.1", 100, true}, {"10.0.0.1", 101, true}, {"10.0.0.1", 102, true},
        {"10.0.0.1", 103, false}, {"10.0.0.1", 159, false}}},
      {"addresses count apart",
       {{"10.0.0.1", 100, true}, {"10.0.0.1", 100, true}, {"10.0.0.1", 100, true},
        {"10.0.0.2", 100, true}, {"10.0.0.1", 100, false}}},
      {"a new window starts afresh",
       {{"10.0.0.1", 100, true}, {"10.0.0.1", 100, true}, {"10.0.0.1", 100, true},
        {"10.0.0.1", 160, true}, {"10.0.0.1", 160, true}, {"10.0.0.1", 160, true},
        {"10.0.0.1", 161, false}}},
      {"a clock that goes back starts a new window",
       {{"10.0.0.1", 100, true}, {"10.0.0.1", 100, true}, {"10.0.0.1", 100, true},
        {"10.0.0.1", 50, true}}},
  };
  for (const RateCase& c : cases) {
    // A fresh bound for each case: limit 10 in all, 3 per address, 60 s windows.
    StrangerBound bound("test entries", {10, 3, 60});
    for (size_t i = 0; i < c.steps.size(); ++i) {
      const Step& step = c.steps[i];
      EXPECT_EQ(step.admitted, bound.AdmitFrom(step.address, step.now_s))
          << c.name << ", step " << i;
    }
  }
}

// The total limit is 3, so any count of 3 or more asks for the oldest to be dropped. Counts 0 and
// 2 do not.
TEST(StrangerBoundTest, TheTotalAsksToDropTheOldest) {
  StrangerBound bound("test entries", {3, 100, 60});
  EXPECT_FALSE(bound.MustDropOldest(0));
  EXPECT_FALSE(bound.MustDropOldest(2));
  EXPECT_TRUE(bound.MustDropOldest(3));
  EXPECT_TRUE(bound.MustDropOldest(7));
}

// With one entry per address, 10000 distinct addresses all at time 100 cannot all be admitted, yet
// some are. At 160 the windows begun at 100 have ended, so a further new address is admitted.
TEST(StrangerBoundTest, MadeUpAddressesCannotGrowItsOwnTable) {
  StrangerBound bound("test entries", {10, 1, 60});
  int admitted = 0;
  for (int i = 0; i < 10000; ++i) {
    if (bound.AdmitFrom("10." + std::to_string(i), 100)) ++admitted;
  }
  // The table keeps a bounded number of addresses; once their windows end
  // new addresses are taken again.
  EXPECT_LT(admitted, 10000);
  EXPECT_GT(admitted, 0);
  EXPECT_TRUE(bound.AdmitFrom("10.0.0.99", 160));
}

}  // namespace
}  // namespace qn
