/*
 * Checks the message-code table against an independent description of the declared codes.
 * IsDeclared lists the MsgCode ranges and HasNoBody the declared codes that carry no body; the
 * tests sweep past both ends of the code space comparing validity, request and response pairing,
 * and the body descriptor of each code. They also check that every schema message other than
 * MsgHead is either the body of exactly one code or a record nested in other messages, and that
 * body names follow from code names.
 */
#include "kernel/proto/MsgCodeTable.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "kernel.pb.h"

namespace qn {
namespace {

using google::protobuf::Descriptor;
using google::protobuf::FileDescriptor;

// Bounds are inclusive at both ends.
struct Range {
  int low, high;
};

bool InRanges(int code, std::initializer_list<Range> ranges) {
  for (const Range& r : ranges) {
    if (code >= r.low && code <= r.high) return true;
  }
  return false;
}

// The same ranges as MsgCode_IsValid's case in SchemaTest; each range after {0, 0} starts even and
// ends odd, so every even request has a declared response at code + 1.
bool IsDeclared(int code) {
  return InRanges(code, {{0, 0}, {100, 105}, {110, 125}, {300, 303}, {310, 311}, {316, 319},
                         {322, 327}, {342, 347}, {352, 379}, {400, 519}, {534, 535},
                         {550, 563}});
}

// Declared codes that travel as the head alone.
bool HasNoBody(int code) {
  // Covers the odd codes 353, 355 up to 363.
  if (code >= 353 && code <= 363 && code % 2 == 1) return true;
  return InRanges(code, {{105, 105}, {111, 111}, {113, 113}, {116, 116}, {311, 311},
                         {317, 317}, {319, 319}, {323, 323}, {325, 325}, {327, 327},
                         {342, 347}, {365, 379}, {401, 402}, {404, 409}, {413, 413},
                         {419, 419}, {422, 422}, {425, 425}, {430, 441}, {443, 444},
                         {446, 455}, {459, 459}, {463, 463}, {467, 467}, {471, 472},
                         {475, 475}, {477, 477}, {479, 479}, {481, 483}, {485, 485},
                         {491, 491}, {493, 493}, {495, 495}, {498, 501}, {503, 503},
                         {509, 509}, {512, 512}, {514, 514}, {516, 517}});
}

TEST(MsgCodeTableTest, ValidCodeSweep) {
  // Sweeps -5 to 700, past MC_ERROR below and the last code 563 above.
  for (int code = -5; code <= 700; ++code) {
    EXPECT_EQ(IsValidMsgCode(code), IsDeclared(code)) << code;
    EXPECT_EQ(IsValidMsgCode(code), MsgCode_IsValid(code)) << code;
  }
}

// Every declared code but MC_ERROR is an even request or an odd response, and
// the response of a request is its code plus one.
TEST(MsgCodeTableTest, RequestsPairWithTheNextCode) {
  // MC_ERROR (0) is neither request nor response, which is why the loop below starts at 1.
  EXPECT_FALSE(IsRequestCode(MC_ERROR));
  EXPECT_FALSE(IsResponseCode(MC_ERROR));
  EXPECT_EQ(ResponseCodeOf(MC_ERROR), -1);
  EXPECT_EQ(RequestCodeOf(MC_ERROR), -1);
  for (int code = 1; code <= 600; ++code) {
    if (!IsDeclared(code)) {
      EXPECT_FALSE(IsRequestCode(code) || IsResponseCode(code)) << code;
      EXPECT_EQ(ResponseCodeOf(code), -1) << code;
      continue;
    }
    if (code % 2 == 0) {
      EXPECT_TRUE(IsRequestCode(code)) << code;
      EXPECT_FALSE(IsResponseCode(code)) << code;
      EXPECT_EQ(ResponseCodeOf(code), code + 1) << code;
      EXPECT_EQ(RequestCodeOf(code), -1) << code;
    } else {
      EXPECT_TRUE(IsResponseCode(code)) << code;
      EXPECT_EQ(RequestCodeOf(code), code - 1) << code;
      EXPECT_EQ(ResponseCodeOf(code), -1) << code;
    }
  }
}

TEST(MsgCodeTableTest, BodyOfEveryCode) {
  std::set<const Descriptor*> bodies;
  for (int code = -5; code <= 700; ++code) {
    const Descriptor* body = MsgBodyDescriptor(code);
    bool expect_body = IsDeclared(code) && !HasNoBody(code);
    EXPECT_EQ(body != nullptr, expect_body) << code;
    EXPECT_EQ(MsgCodeHasBody(code), expect_body) << code;
    if (body == nullptr) continue;
    // insert reports false on a repeat, so no two codes may share one body type.
    EXPECT_TRUE(bodies.insert(body).second) << "body used twice: " << body->name();
    // The body's name must follow from the code's enumeration name by MsgBodyNameOf.
    EXPECT_EQ(body->name(), MsgBodyNameOf(MsgCode_Name(static_cast<MsgCode>(code)))) << code;
  }

  struct Case {
    int code;
    const Descriptor* body;
  };
  const Case spot[] = {
      {MC_ERROR, MsgError::descriptor()},
      {MC_FIND_REQUEST, MsgFindRequest::descriptor()},
      {MC_FIND_RESPONSE, MsgFindResponse::descriptor()},
      {MC_DEVICE_META_RESPONSE, MsgDeviceMetaResponse::descriptor()},
      {MC_DISCOVER_PEER_ERASE_REQUEST, MsgDiscoverPeerEraseRequest::descriptor()},
      {MC_MONITOR_REPORT_EVENT_REQUEST, MsgMonitorReportEventRequest::descriptor()},
      {MC_REPORT_DATA_REQUEST, MsgReportDataRequest::descriptor()},
      {MC_GET_SHARE_SYNC_PERM_RESPONSE, MsgGetShareSyncPermResponse::descriptor()},
      {MC_SYNC_CONTROLER_REQUEST, MsgSyncControlerRequest::descriptor()},
      {MC_ADD_STATIC_PEERS_RESPONSE, MsgAddStaticPeersResponse::descriptor()},
      {MC_REFRESH_DISABLE_RESPONSE, MsgRefreshDisableResponse::descriptor()},
  };
  for (const Case& c : spot) EXPECT_EQ(MsgBodyDescriptor(c.code), c.body) << c.code;

  // Every message of the file is the body of one code, or a record carried
  // inside other messages.
  const std::set<std::string> records = {
      "MsgTreeInfo", "MsgSyncInfo", "MsgSyncBlob", "MsgStat", "MsgRemoteMeta",
      "MsgPushSyncMeta", "MsgReportEvent", "MsgDevice", "MsgTree", "MsgBackupSyncMode",
      "MsgSync", "MsgUri", "MsgRemoteDeviceShowResult", "MsgFileMeta", "MsgDiscoverDeviceInfo",
      "MsgBackupInfo", "MsgHistoryInfo", "MsgIpPort"};
  const FileDescriptor* file = MsgHead::descriptor()->file();
  int coded = 0;
  // Each message other than MsgHead must be in exactly one of bodies and records; the final count
  // adds MsgHead back to cover the whole file.
  for (int m = 0; m < file->message_type_count(); ++m) {
    const Descriptor* msg = file->message_type(m);
    if (msg == MsgHead::descriptor()) continue;
    bool is_body = bodies.count(msg) != 0;
    coded += is_body;
    EXPECT_NE(is_body, records.count(msg->name()) != 0) << msg->name();
  }
  EXPECT_EQ(coded + static_cast<int>(records.size()) + 1, file->message_type_count());
}

TEST(MsgCodeTableTest, NewBodyHasTheCodesType) {
  std::unique_ptr<google::protobuf::Message> body = NewMsgBody(MC_SYNC_REQUEST);
  ASSERT_NE(body, nullptr);
  EXPECT_EQ(body->GetDescriptor(), MsgSyncRequest::descriptor());
  EXPECT_NE(dynamic_cast<MsgSyncRequest*>(body.get()), nullptr);
  // A declared code with no body gives null, as do undeclared 106 and negative -1.
  EXPECT_EQ(NewMsgBody(MC_PUSH_DEVICE_INFO_RESPONSE), nullptr);
  EXPECT_EQ(NewMsgBody(106), nullptr);
  EXPECT_EQ(NewMsgBody(-1), nullptr);
}

TEST(MsgCodeTableTest, NamingRule) {
  // MC_ becomes Msg and each underscore-separated word is capitalised, e.g.
  // ISSUE_PUSH_DEVICE_META_REQUEST becomes IssuePushDeviceMetaRequest.
  const std::pair<const char*, const char*> cases[] = {
      {"MC_ERROR", "MsgError"},
      {"MC_FIND_RESPONSE", "MsgFindResponse"},
      {"MC_ISSUE_PUSH_DEVICE_META_REQUEST", "MsgIssuePushDeviceMetaRequest"},
      {"MC_GET_DOWNLOAD_CACHE_AMOUNT_RESPONSE", "MsgGetDownloadCacheAmountResponse"},
  };
  for (const auto& c : cases) EXPECT_EQ(MsgBodyNameOf(c.first), c.second);
}

}  // namespace
}  // namespace qn
