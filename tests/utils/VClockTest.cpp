#include "kernel/utils/VClock.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace qn {
namespace {

using V = std::vector<int32_t>;

int Swapped(int verdict) {
  if (verdict == VClock::kOlder) return VClock::kNewer;
  if (verdict == VClock::kNewer) return VClock::kOlder;
  return verdict;
}

TEST(VClockTest, CompareTable) {
  struct Case {
    V a, b;
    int expected;
  } cases[] = {
      {{}, {}, VClock::kEqual},
      {{1}, {1, 0}, VClock::kEqual},
      {{0, 0, 0}, {}, VClock::kEqual},
      {{2}, {1, 5}, VClock::kConflict},
      {{1, 2}, {1, 3}, VClock::kOlder},
      {{3, 0, 4}, {3}, VClock::kNewer},
      {{1}, {2}, VClock::kOlder},
      {{0, 1}, {1, 0}, VClock::kConflict},
      {{1, 1, 1}, {1, 1, 2}, VClock::kOlder},
      {{5, 5}, {4, 6}, VClock::kConflict},
      // a later step that goes the other way after an equal run
      {{1, 1, 0}, {1, 1, 0, 1}, VClock::kOlder},
      // negative counters compare as signed numbers
      {{-1}, {0}, VClock::kOlder},
      {{-1}, {}, VClock::kOlder},
      {{0, -2}, {0, -3}, VClock::kNewer},
      {{-5, 1}, {-4, 0}, VClock::kConflict},
      {{INT32_MIN}, {INT32_MAX}, VClock::kOlder},
  };
  for (const Case& c : cases) {
    VClock a(c.a), b(c.b);
    EXPECT_EQ(c.expected, a.Compare(b)) << testing::PrintToString(c.a) << " vs "
                                        << testing::PrintToString(c.b);
    EXPECT_EQ(Swapped(c.expected), b.Compare(a)) << "symmetry";
    EXPECT_EQ(VClock::kEqual, a.Compare(a));
  }
}

TEST(VClockTest, MergeTable) {
  struct Case {
    V a, b, merged;
  } cases[] = {
      {{1}, {0, 4, 2}, {1, 4, 2}},
      {{5, 1, 1}, {2}, {5, 1, 1}},
      {{}, {}, {}},
      {{}, {3}, {3}},
      {{-3, 2}, {-5}, {-3, 2}},
      {{-3, -2}, {-5}, {-3, 0}},  // other's missing counter counts as 0
      {{-3}, {-5}, {-3}},
      {{-3}, {-5, -1}, {-3, 0}},  // a grown counter starts at 0
      {{7, 0, 9}, {1, 8, 2}, {7, 8, 9}},
  };
  for (const Case& c : cases) {
    VClock a(c.a);
    a.Merge(VClock(c.b));
    EXPECT_EQ(c.merged, a.ToVector()) << testing::PrintToString(c.a) << " + "
                                      << testing::PrintToString(c.b);
    // The merged clock is never older than either side.
    for (const V& side : {c.a, c.b}) {
      int verdict = a.Compare(VClock(side));
      EXPECT_TRUE(verdict == VClock::kEqual || verdict == VClock::kNewer);
    }
  }
}

TEST(VClockTest, CopiesOwnTheirCounters) {
  VClock a(V{1, 2, 3});
  VClock b(a);
  b.set(0, 9);
  VClock c;
  c = a;
  c.Merge(VClock(V{0, 0, 0, 4}));
  EXPECT_EQ((V{1, 2, 3}), a.ToVector());
  EXPECT_EQ((V{9, 2, 3}), b.ToVector());
  EXPECT_EQ((V{1, 2, 3, 4}), c.ToVector());
  VClock d(std::move(c));
  EXPECT_EQ(4, d.count());
  EXPECT_EQ(0, d.at(10));
  EXPECT_EQ(0, d.at(-1));
}

std::string Bytes(std::initializer_list<int> bytes) {
  std::string out;
  for (int b : bytes) out.push_back(static_cast<char>(b));
  return out;
}

TEST(VClockTest, BlobForm) {
  struct Case {
    int32_t local;
    std::string blob;
    V expected;
  } cases[] = {
      {3, Bytes({1, 0, 0, 0, 7, 0, 0, 0}), {3, 1, 7}},
      {0, "", {0}},
      {1, Bytes({0xff, 0xff, 0xff, 0xff}), {1, -1}},
      {1, Bytes({0x78, 0x56, 0x34, 0x12}), {1, 0x12345678}},
      {1, Bytes({0, 0, 0, 0x80}), {1, INT32_MIN}},
      // a trailing partial counter is dropped
      {2, Bytes({5, 0, 0, 0, 9, 9}), {2, 5}},
      {2, Bytes({5, 0, 0}), {2}},
  };
  for (const Case& c : cases) {
    VClock v(c.local, c.blob.data(), static_cast<int>(c.blob.size()));
    EXPECT_EQ(c.expected, v.ToVector());
    // Writing it back gives the whole counters of the blob.
    std::string whole = c.blob.substr(0, c.blob.size() / 4 * 4);
    EXPECT_EQ(whole, v.RemoteVClockBlob());
    EXPECT_EQ(static_cast<int>(whole.size()), v.remote_vclock_size());
    if (whole.empty()) {
      EXPECT_EQ(nullptr, v.remote_vclock());
    } else {
      EXPECT_EQ(whole, std::string(static_cast<const char*>(v.remote_vclock()),
                                   v.remote_vclock_size()));
    }
    // The remote part read alone.
    VClock remote(c.blob.data(), static_cast<int>(c.blob.size()));
    EXPECT_EQ(V(c.expected.begin() + 1, c.expected.end()), remote.ToVector());
  }
  // A null blob gives the single local counter.
  VClock single(4, nullptr, 0);
  EXPECT_EQ((V{4}), single.ToVector());
  EXPECT_EQ(0, single.remote_vclock_size());
  EXPECT_EQ(0, VClock().remote_vclock_size());
}

TEST(VClockTest, RoundTripThroughBlob) {
  for (const V& counters : {V{1}, V{1, 2}, V{-7, 0, INT32_MAX, INT32_MIN, 42}}) {
    VClock v(counters);
    std::string blob = v.RemoteVClockBlob();
    VClock back(v.at(0), blob.data(), static_cast<int>(blob.size()));
    EXPECT_EQ(counters, back.ToVector());
  }
}

TEST(VClockTest, IndexMaps) {
  std::string blob = Bytes({1, 0, 0, 0, 7, 0, 0, 0});
  // A row of another tree moved into this tree's order.
  VClock moved(3, blob.data(), 8, {2, 0, 1}, 3);
  EXPECT_EQ((V{1, 7, 3}), moved.ToVector());
  // A longer destination keeps the unnamed positions at 0.
  VClock wider(3, blob.data(), 8, {0, 3, 1}, 5);
  EXPECT_EQ((V{3, 7, 0, 1, 0}), wider.ToVector());
  // Entries without a map entry or outside the destination are dropped.
  VClock shortmap(3, blob.data(), 8, {1}, 2);
  EXPECT_EQ((V{0, 3}), shortmap.ToVector());
  VClock outside(3, blob.data(), 8, {0, 5, -1}, 2);
  EXPECT_EQ((V{3, 0}), outside.ToVector());

  // A peer's clock placed by its uuid positions.
  int32_t peer[] = {4, 5, 6};
  VClock placed(peer, 3, {1, 2, 0}, 3);
  EXPECT_EQ((V{6, 4, 5}), placed.ToVector());
  VClock fewer(peer, 1, {1, 2, 0}, 4);
  EXPECT_EQ((V{0, 4, 0, 0}), fewer.ToVector());
  VClock surplus(peer, 3, {0}, 2);
  EXPECT_EQ((V{4, 0}), surplus.ToVector());
  VClock none(nullptr, 0, {}, 0);
  EXPECT_EQ(0, none.count());
}

}  // namespace
}  // namespace qn
