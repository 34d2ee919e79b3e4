// A stranger on the LAN against three devices of three accounts: A shares
// its sync S read-write with B and with C, and both give it a folder, so B
// knows C through S without having shared with it. The stranger X sits at a
// fourth address, holds no account key and sends only plain requests and
// answers, in the name of any device it likes. After each of its steps the
// files of the devices still move, and the stranger gets nothing.
#include <dirent.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "kernel/libevent/DeviceMetaMessages.h"
#include "kernel/utils/PeerMessages.h"
#include "kernel/utils/StringUtils.h"
#include "tests/e2e/HostilePeer.h"
#include "tests/e2e/ThreeAccountsTest.h"
#include "transfer.pb.h"

namespace qn {
namespace {

// A uuid that no device made, told apart by |n|.
std::string MadeUpUuid(unsigned n) { return StringPrintf("5a5a5a5a-0000-4000-8000-%012x", n); }

// A shared sync's entry in a device record.
MsgSync SyncRecord(const std::string& uuid, const std::string& name, bool is_normal,
                   MsgSyncPerm perm) {
  MsgSync sync;
  sync.set_uuid(uuid);
  sync.set_name(name);
  sync.set_type(ST_SHARED);
  sync.set_is_normal(is_normal);
  sync.set_perm(perm);
  return sync;
}

// A share offer in the name of the device |offerer| (a record without
// syncs) of a sync of its own.
MsgShareSyncRequest ShareOffer(const MsgDevice& offerer, const std::string& sync_uuid,
                               bool is_normal) {
  MsgShareSyncRequest offer;
  *offer.mutable_device() = offerer;
  MsgSync* sync = offer.mutable_device()->add_syncs();
  *sync = SyncRecord(sync_uuid, "bait", is_normal, SP_RDWR);
  *sync->mutable_creator() = offerer;
  return offer;
}

// The record of a device that does not exist, with no syncs.
MsgDevice MadeUpDevice(const std::string& uuid) {
  MsgDevice device;
  device.set_uuid(uuid);
  device.set_name("mallory");
  device.set_data_port(9528);
  device.set_route_port(9527);
  device.set_type(DT_LINUX);
  return device;
}

// The query that a device sends on the LAN to find the holders of the sync
// |sync_uuid| (its info hash is the SHA-1 of the uuid), naming
// |route_port| as the port of the asker's router, whose two bytes travel
// swapped. The node id is made up.
std::string DiscoveryQuery(const std::string& sync_uuid, int route_port) {
  std::string hex;
  Sha1Hex(sync_uuid, &hex);
  std::string hash;
  for (size_t i = 0; i + 1 < hex.size(); i += 2) {
    hash.push_back(static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
  }
  const int swapped = ((route_port & 0xFF) << 8) | ((route_port >> 8) & 0xFF);
  return "d1:ad2:id20:" + std::string(20, 'x') + "9:info_hash20:" + hash + "4:porti" +
         std::to_string(swapped) + "ee1:q9:broadcast1:y1:qe";
}

// The number of files that the process |pid| holds open.
int OpenFiles(int pid) {
  DIR* dir = opendir(("/proc/" + std::to_string(pid) + "/fd").c_str());
  if (dir == nullptr) return -1;
  int count = 0;
  while (dirent* entry = readdir(dir)) count += entry->d_name[0] != '.';
  closedir(dir);
  return count;
}

class StrangerTest : public ThreeAccountsTest {
 protected:
  static constexpr int kX = 3;  // the stranger's namespace, which runs no driver

  StrangerTest() : ThreeAccountsTest("qn-e2ex", 4) {}

  void SetUp() override {
    ThreeAccountsTest::SetUp();
    if (IsSkipped()) return;
    stranger_ = std::make_unique<HostilePeer>(lan_->Ns(kX));
  }
  void TearDown() override {
    stranger_.reset();
    ThreeAccountsTest::TearDown();
  }

  // The value of |key| ("route", "data", "discover") in device |i|'s
  // "info" answer.
  int Port(int i, const std::string& key) {
    return atoi(Field(device_[i]->Command("info"), key).c_str());
  }
  std::string Uuid(int i) {
    const std::vector<std::string> words = Words(device_[i]->Command("info"));
    return words.size() > 2 ? words[2] : "";
  }
  // Device |i|'s record as it answers anyone who asks its route port.
  MsgDevice RecordOf(int i) {
    DeviceMetaResponse meta;
    EXPECT_EQ(ERR_SUCCESS, stranger_->Ask(NetnsLan::Ip(i), Port(i, "route"),
                                          MC_DEVICE_META_REQUEST, MadeUpUuid(0xFF), &meta));
    return meta.body.device();
  }
  // The stranger sends device |i| the plain request |code| with |body| in
  // the name of |uuid|; the answer read.
  err_t StrangerAsks(int i, MsgCode code, const google::protobuf::Message& body,
                     const std::string& uuid, Message* answer) {
    return stranger_->Ask(NetnsLan::Ip(i), Port(i, "route"), code, body, uuid, answer);
  }

  // Device |i|'s listing of its syncs, for failure messages.
  std::string Listing(int i) {
    std::vector<std::string> lines;
    std::string text = device_[i]->Command("syncs", &lines) + "\n";
    for (const std::string& line : lines) text += line + "\n";
    return text;
  }
  // The uuid of device |i|'s own tree of its sync |sync_id|, once the
  // listing shows it; "" if it does not.
  std::string LocalTree(int i, int sync_id) {
    std::string uuid;
    WaitUntil([&] {
      for (const std::vector<std::string>& words : TreeLines(i, sync_id)) {
        if (words[4] == "local=1") uuid = words[3];
      }
      return !uuid.empty();
    }, kDeviceWaitLimit, kDevicePoll);
    return uuid;
  }
  // Whether device |i| holds its sync |sync_id| live (neither ended by its
  // creator nor cut off) with a tree of its own.
  bool HoldsLive(int i, int sync_id) {
    std::vector<std::string> lines;
    if (device_[i]->Command("syncs", &lines).rfind("OK", 0) != 0) return false;
    bool live = false;
    for (const std::string& line : lines) {
      const std::vector<std::string> words = Words(line);
      if (words.size() > 1 && words[0] == "SYNC" && words[1] == std::to_string(sync_id)) {
        const std::string perm = Field(line, "perm");
        live = perm == "1" || perm == "2" || perm == "3";
      }
    }
    if (!live) return false;
    for (const std::vector<std::string>& words : TreeLines(i, sync_id)) {
      if (words[4] == "local=1") return true;
    }
    return false;
  }

  // A creates S on its folder "docs" and shares it read-write with B and
  // with C, who give it their "docs" folders; done once A lists the trees
  // of B and C, they list A's, and B has heard of C through S.
  void MeetOnS() {
    for (int i : {kA, kB, kC}) ASSERT_TRUE(device_[i]->Start()) << Logs();
    const std::string docs = device_[kA]->Command("create docs " + Base(kA) + "/docs");
    ASSERT_EQ(0u, docs.rfind("OK create sync=", 0)) << docs << Logs();
    s_uuid_ = Field(docs, "uuid");
    s_[kA] = std::stoi(Field(docs, "sync"));
    s_tree_[kA] = LocalTree(kA, s_[kA]);
    ASSERT_NE("", s_tree_[kA]) << Logs();
    for (int i : {kB, kC}) {
      const std::string answer = Share(kA, s_[kA], i, 3);
      ASSERT_EQ("OK share", answer) << Logs();
      s_[i] = device_[i]->SyncId(s_uuid_);
      ASSERT_NE(0, s_[i]) << Logs();
      s_tree_[i] = Join(i, s_[i], Base(i) + "/docs");
      ASSERT_NE("", s_tree_[i]) << Logs();
    }
    ASSERT_TRUE(WaitUntil([&] {
      for (int i : {kB, kC}) {
        if (!ListsOtherTree(kA, s_[kA], s_tree_[i]) || !ListsOtherTree(i, s_[i], s_tree_[kA])) {
          return false;
        }
      }
      return true;
    }, kDeviceWaitLimit, kDevicePoll)) << "A and its receivers did not list each other's trees "
                                          "of S\n"
                                       << Logs();
    ASSERT_TRUE(HearsOfThroughShare(kB, kC, s_uuid_)) << Logs();
  }

  // C creates T on its folder "photos" and shares it read-write with B, who
  // gives it its "photos" folder; done once a file of C's reached B.
  void ShareTFromCWithB() {
    const std::string photos = device_[kC]->Command("create photos " + Base(kC) + "/photos");
    ASSERT_EQ(0u, photos.rfind("OK create sync=", 0)) << photos << Logs();
    t_uuid_ = Field(photos, "uuid");
    t_[kC] = std::stoi(Field(photos, "sync"));
    const std::string answer = Share(kC, t_[kC], kB, 3);
    ASSERT_EQ("OK share", answer) << "C's own share of T with B failed\n" << Logs();
    t_[kB] = device_[kB]->SyncId(t_uuid_);
    ASSERT_NE(0, t_[kB]) << Logs();
    ASSERT_NE("", Join(kB, t_[kB], Base(kB) + "/photos")) << Logs();
    ASSERT_TRUE(Arrives(kC, t_[kC], kB, t_[kB], "photos/from-carol.txt", "carol's photo\n"))
        << "a file written on C in T did not reach B\n"
        << Logs();
  }

  // Asks device |i| for passes of its sync |sync_id| now and then until it
  // reports a whole pass of that sync, one that started after the first
  // ask.
  bool PassEnds(int i, int sync_id) {
    const std::string start = "EVENT SyncStart " + std::to_string(sync_id) + " ";
    const std::string finish = "EVENT SyncFinish " + std::to_string(sync_id) + " ";
    const std::string before = device_[i]->Transcript();
    int round = 0;
    return WaitUntil([&] {
      if (round++ % 10 == 0) (void)device_[i]->Command("sync " + std::to_string(sync_id));
      std::istringstream lines(device_[i]->Transcript().substr(before.size()));
      bool started = false;
      for (std::string line; std::getline(lines, line);) {
        started = started || line.rfind(start, 0) == 0;
        if (started && line.rfind(finish, 0) == 0) return true;
      }
      return false;
    }, kDeviceWaitLimit, kDevicePoll);
  }

  // What the stranger's answer to B's question about a sync lists of it:
  // its name and a made-up tree of the device it answers as.
  struct Listed {
    std::string name, tree;
  };
  // The stranger serves at its own address and answers every question
  // about a sync of |listed| with |device|'s record, on the stranger's own
  // ports, listing that sync with its made-up tree.
  void AnswerQuestionsAs(const MsgDevice& device, const std::map<std::string, Listed>& listed) {
    HostilePeer* stranger = stranger_.get();
    ASSERT_TRUE(stranger_->Serve(NetnsLan::Ip(kX), [=](const MsgHead& head,
                                                       const std::string& body) {
      HostilePeer::Reply reply;
      MsgDeviceInfoRequest asked;
      if (head.code() != MC_DEVICE_INFO_REQUEST || !asked.ParseFromString(body) ||
          listed.count(asked.sync_uuid()) == 0) {
        return reply;
      }
      MsgDeviceInfoResponse answer;
      MsgDevice* record = answer.mutable_device();
      *record = device;
      record->set_route_port(stranger->route_port());
      record->set_data_port(stranger->data_port());
      MsgSync* sync = record->add_syncs();
      const Listed& what = listed.at(asked.sync_uuid());
      *sync = SyncRecord(asked.sync_uuid(), what.name, true, SP_RDWR);
      MsgTree* tree = sync->add_trees();
      tree->set_uuid(what.tree);
      tree->set_root("/made-up");
      tree->set_is_normal(true);
      reply.code = MC_DEVICE_INFO_RESPONSE;
      reply.uuid = device.uuid();
      reply.body = answer.SerializeAsString();
      return reply;
    })) << "the stranger could not open its ports";
  }

  // The stranger announces itself on the LAN, from its own discovery port,
  // as a holder of T and of S until B has asked it about both; done once B
  // has done what it does with the answers.
  void AnnounceUntilAsked() {
    const int discover = Port(kB, "discover");
    int round = 0;
    auto asked = [&] { return stranger_->RequestsReceived()[MC_DEVICE_INFO_REQUEST]; };
    ASSERT_TRUE(WaitUntil([&] {
      if (round++ % 25 == 0) {
        for (const std::string& sync : {t_uuid_, s_uuid_}) {
          (void)stranger_->SendDatagram(discover, NetnsLan::Ip(kB), discover,
                                        DiscoveryQuery(sync, stranger_->route_port()));
        }
      }
      return asked() >= 2;
    }, kDeviceWaitLimit, kDevicePoll))
        << "B did not ask the stranger who it is after its queries\n"
        << Logs();
    // The questions to the stranger started before it got them: once as
    // many have ended as started, B has done what it does with the answers.
    ASSERT_TRUE(WaitUntil([&] {
      int open = 0;
      for (const std::string& line : device_[kB]->LogLines()) {
        open += line.find("Start IssueDeviceInfo") != std::string::npos;
        open -= line.find("End IssueDeviceInfo") != std::string::npos;
      }
      return open == 0;
    }, kDeviceWaitLimit, kDevicePoll))
        << "B did not end its questions\n"
        << Logs();
  }

  // B sent the stranger's route port no request but those of |allowed| (no
  // request for rows), and neither sent nor asked for files on its data
  // port.
  void ExpectOnlyRequests(const std::set<int>& allowed) {
    std::string received;
    for (const auto& [code, count] : stranger_->RequestsReceived()) {
      received += " " + std::to_string(code) + "x" + std::to_string(count);
    }
    for (const auto& [code, count] : stranger_->RequestsReceived()) {
      EXPECT_EQ(1u, allowed.count(code))
          << "B sent the stranger request " << code << " " << count
          << " times (all, code x times:" << received << ")";
    }
    EXPECT_EQ(0, stranger_->DataConnections())
        << "B connected to the stranger's data port (route port requests, code x times:"
        << received << ")";
  }

  std::unique_ptr<HostilePeer> stranger_;
  std::string s_uuid_, t_uuid_;
  int s_[3] = {0, 0, 0};  // S's id on each device
  int t_[3] = {0, 0, 0};  // T's id on each device that holds it
  std::string s_tree_[3];
};

// A record pushed in the name of a device that does not exist says that
// S's creator deleted it. Only S's creator can say that.
TEST_F(StrangerTest, MadeUpDeviceCannotEndAThirdsSharedSync) {
  ASSERT_NO_FATAL_FAILURE(MeetOnS());
  MsgPushDeviceInfoRequest push;
  *push.mutable_device() = MadeUpDevice(MadeUpUuid(1));
  *push.mutable_device()->add_syncs() = SyncRecord(s_uuid_, "docs", true, SP_CREATOR_DELETE);
  PushDeviceInfoResponse pushed;
  const err_t answer =
      StrangerAsks(kB, MC_PUSH_DEVICE_INFO_REQUEST, push, push.device().uuid(), &pushed);

  EXPECT_TRUE(Arrives(kA, s_[kA], kB, s_[kB], "docs/after-record.txt", "still shared\n"))
      << "a file written on A in S no longer reaches B after a made-up device's record said "
         "that S's creator deleted it (answered "
      << ErrorText(answer) << ")\n"
      << Logs();
  EXPECT_TRUE(HoldsLive(kB, s_[kB]))
      << "B ended S, or dropped its own tree of it, on a made-up device's word\n"
      << Listing(kB);
}

// A record pushed in C's name from the stranger's address says that C left
// S. A device of another account speaks for itself only from its own
// addresses.
TEST_F(StrangerTest, RecordInTheNameOfAGranteeFromElsewhereKeepsItsGrant) {
  ASSERT_NO_FATAL_FAILURE(MeetOnS());
  MsgPushDeviceInfoRequest push;
  *push.mutable_device() = RecordOf(kC);
  *push.mutable_device()->add_syncs() = SyncRecord(s_uuid_, "docs", false, SP_RDWR);
  PushDeviceInfoResponse pushed;
  EXPECT_EQ(HostilePeer::Refused(),
            StrangerAsks(kA, MC_PUSH_DEVICE_INFO_REQUEST, push, Uuid(kC), &pushed))
      << "A took a record in C's name from the stranger's address";

  EXPECT_TRUE(Arrives(kC, s_[kC], kA, s_[kA], "docs/from-carol.txt", "carol's note\n"))
      << "a file written on C in S no longer reaches A\n"
      << Logs();
  EXPECT_TRUE(ListsOtherTree(kA, s_[kA], s_tree_[kC]))
      << "A dropped C's tree of S on the stranger's word\n"
      << Listing(kA);
}

// B knows C through S. The stranger offers B, in C's name, a share of a
// sync that is not live: nothing is shared, so nothing is bound, and C's
// own share with B is then taken.
TEST_F(StrangerTest, OfferOfNoLiveSyncInTheNameOfAKnownDeviceBindsNothing) {
  ASSERT_NO_FATAL_FAILURE(MeetOnS());
  const MsgShareSyncRequest offer = ShareOffer(RecordOf(kC), MadeUpUuid(2), false);
  ShareSyncResponse offered;
  EXPECT_NE(ERR_SUCCESS, StrangerAsks(kB, MC_SHARE_SYNC_REQUEST, offer, Uuid(kC), &offered))
      << "B took an offer of no live sync in C's name from the stranger's address";

  ASSERT_NO_FATAL_FAILURE(ShareTFromCWithB());
}

// The stranger offers B a live share in the name of C, which B has never
// heard of: taken, as the first offer under any new uuid is. Then B's user
// shares L with the real C, found at C's own address. In C's name the
// stranger can neither list, read nor delete L's files on B, and C's files
// of L move.
TEST_F(StrangerTest, FirstOfferInANewDevicesNameGivesNothingOfALaterShare) {
  for (int i : {kB, kC}) ASSERT_TRUE(device_[i]->Start()) << Logs();
  WriteFile(Base(kB) + "/photos/plan.txt", "bob's plan\n");
  const MsgShareSyncRequest offer = ShareOffer(RecordOf(kC), MadeUpUuid(3), true);
  ShareSyncResponse offered;
  EXPECT_EQ(ERR_SUCCESS, StrangerAsks(kB, MC_SHARE_SYNC_REQUEST, offer, Uuid(kC), &offered))
      << "the first offer under a uuid new to B is taken, as any new device's";

  const std::string photos = device_[kB]->Command("create photos " + Base(kB) + "/photos");
  ASSERT_EQ(0u, photos.rfind("OK create sync=", 0)) << photos << Logs();
  const std::string l_uuid = Field(photos, "uuid");
  const int l_b = std::stoi(Field(photos, "sync"));
  const std::string tree_b = LocalTree(kB, l_b);
  ASSERT_NE("", tree_b) << Logs();
  const std::string answer = Share(kB, l_b, kC, 3);
  ASSERT_EQ("OK share", answer) << Logs();
  const int l_c = device_[kC]->SyncId(l_uuid);
  ASSERT_NE(0, l_c) << Logs();
  const std::string tree_c = Join(kC, l_c, Base(kC) + "/photos");
  ASSERT_NE("", tree_c) << Logs();
  ASSERT_TRUE(
      WaitUntil([&] { return ListsOtherTree(kB, l_b, tree_c); }, kDeviceWaitLimit, kDevicePoll))
      << Logs();

  const std::string b = NetnsLan::Ip(kB);
  MsgFindRequest find;
  find.set_sync_uuid(l_uuid);
  find.set_local_tree_uuid(tree_c);
  find.set_remote_tree_uuid(tree_b);
  find.set_since(0);
  find.set_limit(100);
  find.set_is_list_sync(false);
  FindResponse listing;
  EXPECT_EQ(HostilePeer::Refused(), StrangerAsks(kB, MC_FIND_REQUEST, find, Uuid(kC), &listing))
      << "B answered the stranger's Find of L in C's name";
  EXPECT_EQ(0, listing.body.remote_meta().stats_size());
  TarGetFileList wanted;
  wanted.add_relative_paths("/plan.txt");
  const std::string got =
      stranger_->Exchange(b, Port(kB, "data"),
                          HostilePeer::DataHead("GET tar HTTP/1.1", tree_b, tree_c) +
                              wanted.SerializeAsString());
  EXPECT_TRUE(got == HostilePeer::kRefusedTransfer)
      << "B's data port served the stranger a file of L in C's name, answering "
      << got.substr(0, got.find("\r\n"));
  MsgRemoveRemoteFileRequest remove;
  remove.set_sync_uuid(l_uuid);
  remove.set_relative_path("/plan.txt");
  RemoveRemoteFileResponse removed;
  EXPECT_EQ(HostilePeer::Refused(),
            StrangerAsks(kB, MC_REMOVE_REMOTE_FILE_REQUEST, remove, Uuid(kC), &removed))
      << "B took the stranger's deletion of a file of L in C's name";
  EXPECT_EQ("bob's plan\n", ReadWhole(Base(kB) + "/photos/plan.txt"));

  EXPECT_TRUE(Arrives(kC, l_c, kB, l_b, "photos/from-carol.txt", "carol's photo\n"))
      << "a file written on C in L does not reach B\n"
      << Logs();
  EXPECT_TRUE(WaitUntil([&] { return ReadWhole(Base(kC) + "/photos/plan.txt") == "bob's plan\n"; },
                        kDeviceWaitLimit, kDevicePoll))
      << "B's file of L does not reach C\n"
      << Logs();
}

// Records pushed in the names of made-up devices list many made-up trees of
// S: what B keeps open stays bounded, and S still syncs.
TEST_F(StrangerTest, MadeUpTreesOfASharedSyncKeepOpenFilesBounded) {
  ASSERT_NO_FATAL_FAILURE(MeetOnS());
  const int pid = device_[kB]->pid();
  const int before = OpenFiles(pid);
  int trees = 0;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(90);
  auto push = [&](const std::string& uuid, int count) {
    MsgPushDeviceInfoRequest push;
    *push.mutable_device() = MadeUpDevice(uuid);
    MsgSync* sync = push.mutable_device()->add_syncs();
    *sync = SyncRecord(s_uuid_, "docs", true, SP_RDWR);
    for (int k = 0; k < count; ++k, ++trees) {
      MsgTree* tree = sync->add_trees();
      tree->set_uuid(MadeUpUuid(0x10000 + trees));
      tree->set_root("/made-up/" + std::to_string(trees));
      tree->set_is_normal(true);
    }
    PushDeviceInfoResponse pushed;
    (void)StrangerAsks(kB, MC_PUSH_DEVICE_INFO_REQUEST, push, uuid, &pushed);
  };
  // A few records of 200 trees in one made-up device's name, then one tree
  // each in the names of a few hundred more.
  for (int i = 0; i < 3 && std::chrono::steady_clock::now() < deadline; ++i) {
    push(MadeUpUuid(0x100), 200);
  }
  for (int i = 0; i < 300 && std::chrono::steady_clock::now() < deadline; ++i) {
    push(MadeUpUuid(0x200 + i), 1);
  }
  int most = OpenFiles(pid);

  EXPECT_TRUE(Arrives(kA, s_[kA], kB, s_[kB], "docs/after-trees.txt", "still in step\n"))
      << "a file written on A in S no longer reaches B\n"
      << Logs();
  EXPECT_TRUE(HoldsLive(kB, s_[kB])) << Listing(kB);
  most = std::max(most, OpenFiles(pid));
  EXPECT_LT(most, 512) << "B holds " << most << " files open after " << trees
                       << " made-up trees of S sent (" << before << " before)";
}

// The stranger announces itself on the LAN as a holder of T and of S, and
// answers B's question who it is with C's record: C's uuid, the stranger's
// own ports and a made-up tree of C. An address that a plain answer reports
// binds nothing: B sends the stranger no listing request and no transfer,
// keeps nothing of its answer, and C's files of T still reach B.
TEST_F(StrangerTest, AddressFoundOnTheLanAnsweringAsAKnownDeviceGetsNothing) {
  ASSERT_NO_FATAL_FAILURE(MeetOnS());
  ASSERT_NO_FATAL_FAILURE(ShareTFromCWithB());
  const std::map<std::string, Listed> listed = {{t_uuid_, {"photos", MadeUpUuid(0x300)}},
                                                {s_uuid_, {"docs", MadeUpUuid(0x301)}}};
  ASSERT_NO_FATAL_FAILURE(AnswerQuestionsAs(RecordOf(kC), listed));
  ASSERT_NO_FATAL_FAILURE(AnnounceUntilAsked());

  // C's files still reach B, through whole passes of T and S on B.
  EXPECT_TRUE(Arrives(kC, t_[kC], kB, t_[kB], "photos/after-stranger.txt", "carol again\n"))
      << "a file written on C in T no longer reaches B\n"
      << Logs();
  EXPECT_TRUE(PassEnds(kB, t_[kB])) << Logs();
  EXPECT_TRUE(PassEnds(kB, s_[kB])) << Logs();

  ExpectOnlyRequests({MC_DEVICE_INFO_REQUEST});
  EXPECT_FALSE(ListsOtherTree(kB, t_[kB], listed.at(t_uuid_).tree))
      << "B keeps the stranger's made-up tree of T\n"
      << Listing(kB);
  EXPECT_FALSE(ListsOtherTree(kB, s_[kB], listed.at(s_uuid_).tree))
      << "B keeps the stranger's made-up tree of S\n"
      << Listing(kB);
  EXPECT_EQ("carol again\n", ReadWhole(Base(kB) + "/photos/after-stranger.txt"));
}

// A made-up device offers B a share first, which binds the stranger's
// address to it, then answers B's questions about S (A's share) and T (C's
// share) as a holder of both with a folder of its own. Only A and C know
// whom they granted S and T: B keeps no tree of the made-up device, sends it
// no request for rows and no file, A's and C's files still reach B, and
// B's reach C through A.
TEST_F(StrangerTest, MadeUpDeviceListingAFolderInOthersSharesGetsNothing) {
  ASSERT_NO_FATAL_FAILURE(MeetOnS());
  ASSERT_NO_FATAL_FAILURE(ShareTFromCWithB());
  const MsgDevice mallory = MadeUpDevice(MadeUpUuid(0x400));
  const std::map<std::string, Listed> listed = {{t_uuid_, {"photos", MadeUpUuid(0x401)}},
                                                {s_uuid_, {"docs", MadeUpUuid(0x402)}}};
  ASSERT_NO_FATAL_FAILURE(AnswerQuestionsAs(mallory, listed));
  MsgDevice offerer = mallory;
  offerer.set_route_port(stranger_->route_port());
  offerer.set_data_port(stranger_->data_port());
  const MsgShareSyncRequest offer = ShareOffer(offerer, MadeUpUuid(0x403), true);
  ShareSyncResponse offered;
  ASSERT_EQ(ERR_SUCCESS, StrangerAsks(kB, MC_SHARE_SYNC_REQUEST, offer, mallory.uuid(), &offered))
      << "the first offer under a uuid new to B is taken, as any new device's";
  ASSERT_NO_FATAL_FAILURE(AnnounceUntilAsked());

  EXPECT_TRUE(Arrives(kA, s_[kA], kB, s_[kB], "docs/after-mallory.txt", "alice again\n"))
      << "a file written on A in S no longer reaches B\n"
      << Logs();
  EXPECT_TRUE(Arrives(kC, t_[kC], kB, t_[kB], "photos/after-mallory.txt", "carol again\n"))
      << "a file written on C in T no longer reaches B\n"
      << Logs();
  EXPECT_TRUE(PassEnds(kB, s_[kB])) << Logs();
  EXPECT_TRUE(PassEnds(kB, t_[kB])) << Logs();
  // B's own change of S reaches C, the other receiver, through A.
  EXPECT_TRUE(Arrives(kB, s_[kB], kC, s_[kC], "docs/from-bob.txt", "bob's note\n"))
      << "a file written on B in S does not reach C\n"
      << Logs();

  // B tells the device that offered it a share about itself: that share
  // is all it has of B.
  ExpectOnlyRequests({MC_DEVICE_INFO_REQUEST, MC_PUSH_DEVICE_INFO_REQUEST});
  EXPECT_FALSE(ListsOtherTree(kB, s_[kB], listed.at(s_uuid_).tree))
      << "B keeps the made-up device's tree of S\n"
      << Listing(kB);
  EXPECT_FALSE(ListsOtherTree(kB, t_[kB], listed.at(t_uuid_).tree))
      << "B keeps the made-up device's tree of T\n"
      << Listing(kB);
}

}  // namespace
}  // namespace qn
