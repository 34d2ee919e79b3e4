// Discovery between devices: each device is a process of its own with its
// own data directory, in a network namespace of its own on a private LAN
// (NetnsLan).
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kernel/utils/StringUtils.h"
#include "tests/libevent/NetnsLan.h"

namespace qn {
namespace {

struct Output {
  std::vector<std::string> lines;
  bool Has(const std::string& line) const {
    for (const std::string& l : lines) {
      if (l == line) return true;
    }
    return false;
  }
  int CountPrefix(const std::string& prefix) const {
    int n = 0;
    for (const std::string& l : lines) n += l.compare(0, prefix.size(), prefix) == 0 ? 1 : 0;
    return n;
  }
};

std::ostream& operator<<(std::ostream& out, const Output& output) {
  for (const std::string& line : output.lines) out << line << "\n";
  return out;
}

std::string Sha1HexOf(const std::string& text) {
  std::string hex;
  Sha1Hex(text, &hex);
  return hex;
}

class Lan : public NetnsLan {
 public:
  explicit Lan(int devices) : NetnsLan(devices, "qn-discover") {}

  // Starts device |i| with |args|; Collect reads what it printed.
  void Start(int i, const std::string& args) {
    std::string command = StringPrintf("ip netns exec %s %s dir=%s/%d uuid=%s %s 2>&1",
                                       Ns(i).c_str(), DISCOVER_DEVICE_PATH, dir().c_str(), i,
                                       Uuid(i).c_str(), args.c_str());
    pipes_.push_back(popen(command.c_str(), "r"));
  }
  std::vector<Output> Collect() {
    std::vector<Output> outputs;
    for (FILE* pipe : pipes_) {
      Output output;
      char line[512];
      while (pipe != nullptr && fgets(line, sizeof(line), pipe) != nullptr) {
        std::string text(line);
        if (!text.empty() && text.back() == '\n') text.pop_back();
        output.lines.push_back(text);
      }
      if (pipe != nullptr) {
        EXPECT_EQ(0, pclose(pipe)) << output;
      }
      outputs.push_back(output);
    }
    pipes_.clear();
    return outputs;
  }

  static std::string Uuid(int i) {
    return StringPrintf("00000000-0000-4000-8000-0000000000%02d", i + 1);
  }

 private:
  std::vector<FILE*> pipes_;
};

#define REQUIRE_LAN(lan)                                                              \
  if (!(lan).made()) GTEST_SKIP() << "needs root to make network namespaces; skipped"

TEST(DiscoverLanTest, DevicesOfTheAccountFindEachOtherAndStrangersAreNotAnswered) {
  Lan lan(3);
  REQUIRE_LAN(lan);
  const std::string fast = "broadcast_ms=300 run_ms=2600 meta=1";
  // The first device knows the laptop as one of its account already.
  lan.Start(0, fast + " account=alice name=desk probe_at_ms=1200 mine=" + Lan::Uuid(1));
  lan.Start(1, fast + " account=alice name=laptop route=9600");
  lan.Start(2, fast + " account=bob name=stranger");
  std::vector<Output> out = lan.Collect();
  const std::string alice = Sha1HexOf("alice");
  const std::string bob = Sha1HexOf("bob");
  const std::string stranger = "535452414e474552";

  // Same account: each stores the other with the address it came from and
  // its route port, learnt on the LAN, and hands it to the inner workers once.
  EXPECT_TRUE(out[0].Has("ROW " + alice + " 10.77.0.2 9600 1 0")) << out[0];
  EXPECT_EQ(1, out[0].CountPrefix("ISSUE 10.77.0.2 9600 -")) << out[0];
  EXPECT_TRUE(out[1].Has("ROW " + alice + " 10.77.0.1 9527 1 0")) << out[1];
  EXPECT_EQ(1, out[1].CountPrefix("ISSUE 10.77.0.1 9527 -")) << out[1];

  // The other account's device is only a stranger to them, and nobody
  // answers its broadcasts: it hears the others' queries as strangers, but
  // never a reply under its own hash, and issues nothing.
  EXPECT_TRUE(out[0].Has("ROW " + stranger + " 10.77.0.3 9527 1 0")) << out[0];
  EXPECT_EQ(0, out[0].CountPrefix("ISSUE 10.77.0.3")) << out[0];
  EXPECT_TRUE(out[2].Has("ROW " + stranger + " 10.77.0.1 9527 1 0")) << out[2];
  EXPECT_TRUE(out[2].Has("ROW " + stranger + " 10.77.0.2 9600 1 0")) << out[2];
  EXPECT_EQ(0, out[2].CountPrefix("ROW " + bob)) << out[2];
  EXPECT_EQ(0, out[2].CountPrefix("ISSUE")) << out[2];

  // The probe of the first device lists both neighbours once each.
  EXPECT_TRUE(out[0].Has("PROBE laptop " + Lan::Uuid(1) + " 10.77.0.2 1 0 8848")) << out[0];
  EXPECT_TRUE(out[0].Has("PROBE stranger " + Lan::Uuid(2) + " 10.77.0.3 0 0 8848")) << out[0];
  EXPECT_EQ(2, out[0].CountPrefix("PROBE")) << out[0];
}

// A neighbour that replays the account's hash with ever new ports: the
// others keep only the few new peers that one address may add in a minute,
// and still find the real device of the account beside the flood.
TEST(DiscoverLanTest, AFloodUnderTheAccountHashIsCutAndTheAccountsDevicesAreFound) {
  Lan lan(3);
  REQUIRE_LAN(lan);
  const std::string args = "account=alice broadcast_ms=300 run_ms=2600";
  lan.Start(0, args);
  lan.Start(1, args + " route=9600");
  lan.Start(2, args + " flood=300 flood_ms=5");
  std::vector<Output> out = lan.Collect();
  const std::string alice = Sha1HexOf("alice");
  EXPECT_EQ(8, out[0].CountPrefix("ROW " + alice + " 10.77.0.3 ")) << out[0];
  EXPECT_EQ(8, out[0].CountPrefix("ISSUE 10.77.0.3 ")) << out[0];
  EXPECT_TRUE(out[0].Has("ROW " + alice + " 10.77.0.2 9600 1 0")) << out[0];
  EXPECT_EQ(1, out[0].CountPrefix("ISSUE 10.77.0.2 9600 -")) << out[0];
}

TEST(DiscoverLanTest, StaticPeersAreReachedByUnicast) {
  Lan lan(2);
  REQUIRE_LAN(lan);
  // Different discover ports: neither hears the other's multicast, only the
  // query sent straight to the static peer and its reply.
  const std::string args = "account=alice broadcast_ms=300 static_ms=300 run_ms=2000";
  lan.Start(0, args + " discover=18848 static=10.77.0.2:18849");
  lan.Start(1, args + " discover=18849");
  std::vector<Output> out = lan.Collect();
  const std::string alice = Sha1HexOf("alice");
  EXPECT_TRUE(out[0].Has("ROW " + alice + " 10.77.0.2 9527 1 0")) << out[0];
  EXPECT_TRUE(out[1].Has("ROW " + alice + " 10.77.0.1 9527 1 0")) << out[1];
}

TEST(DiscoverLanTest, SilentPeerExpires) {
  Lan lan(2);
  REQUIRE_LAN(lan);
  const std::string args = "account=alice broadcast_ms=300 expiry_ms=300 lifetime_s=1";
  lan.Start(0, args + " run_ms=3500");
  lan.Start(1, args + " run_ms=1000");
  std::vector<Output> out = lan.Collect();
  // Found while it spoke, gone with its row once silent.
  EXPECT_EQ(1, out[0].CountPrefix("ISSUE 10.77.0.2 9527 -")) << out[0];
  EXPECT_EQ(0, out[0].CountPrefix("ROW ")) << out[0];
}

}  // namespace
}  // namespace qn
