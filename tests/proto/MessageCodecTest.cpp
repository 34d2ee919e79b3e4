/*
 * Checks the kernel's protobuf body codec (SerializeBody, ParseBody, BodySize and
 * SerializeBodyToArray) against fixed wire bytes and edge cases. Small helpers turn spaced hex
 * into bytes and back, encode while expecting success, and build an empty message of any
 * descriptor, so table-driven cases can name a type by its descriptor alone. The tests show that
 * parsing refuses missing required fields at any depth, undeclared values in required enumeration
 * fields, malformed wire data, bodies above kMaxMessageBytes and nesting past kMaxMessageDepth.
 * They also show that unknown fields are kept and written after the declared ones. One test swaps
 * the protobuf log handler through a global pointer and restores it before returning.
 */
#include "kernel/proto/MessageCodec.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <google/protobuf/stubs/logging.h>

#include "kernel.pb.h"
#include "kernel/utils/StringUtils.h"

namespace qn {
namespace {

using google::protobuf::Descriptor;
using google::protobuf::FileDescriptor;
using google::protobuf::Message;
using google::protobuf::MessageFactory;

// Accepts hex with spaces between groups, as the tables write it, and strips the spaces before
// decoding; e.g. "0801 1064" becomes the four bytes 08 01 10 64.
std::string Bytes(const std::string& hex) {
  std::string compact;
  for (char c : hex) {
    if (c != ' ') compact += c;
  }
  std::string out;
  HexDecode(compact, &out);
  return out;
}

// Comparisons run on hex text so that a mismatch prints readable digits; the literals compared
// against it in these tests show the output is lowercase with no spaces.
std::string Hex(const std::string& bytes) {
  std::string out;
  HexEncode('x', bytes, &out);
  return out;
}

// A failed encode is recorded by the EXPECT without stopping the test, and whatever out holds is
// still returned.
std::string Encode(const Message& msg) {
  std::string out;
  EXPECT_EQ(SerializeBody(msg, &out), ERR_SUCCESS);
  return out;
}

// Builds a fresh, empty message of the descriptor's generated type from its prototype; the
// returned unique_ptr owns it.
std::unique_ptr<Message> NewOf(const Descriptor* type) {
  return std::unique_ptr<Message>(MessageFactory::generated_factory()->GetPrototype(type)->New());
}

// Encodings that other devices produce and expect, byte for byte.
TEST(MessageCodecTest, GoldenEncodings) {
  // fill sets fields on a message made by NewOf(type); hex is the exact expected body, spaced only
  // for reading.
  struct Case {
    const char* name;
    std::function<void(Message*)> fill;
    const Descriptor* type;
    const char* hex;
  };
  const Case cases[] = {
      {"head",
       [](Message* m) {
         // Traced: 08 01 is field 1 (varint) = 1, 10 64 is field 2 = 100, the value of
         // MC_FIND_REQUEST, 18 02 is field 3 = level 2, and 22 02 61 62 is field 4 as the two
         // bytes "ab".
         auto* h = static_cast<MsgHead*>(m);
         h->set_version(1);
         h->set_code(MC_FIND_REQUEST);
         h->set_level(EL_ENCRYPT_WITH_ACCOUNT);
         h->set_uuid("ab");
       },
       MsgHead::descriptor(), "0801 1064 1802 2202 6162"},
      {"error",
       [](Message* m) { static_cast<MsgError*>(m)->set_errcode(QE_PERMISSION_DENY); },
       MsgError::descriptor(), "080c"},
      {"stat with vector clock, unpacked",
       [](Message* m) {
         // Fields come out in number order; mtime 1000 becomes the varint e8 07, octal 0775 (509)
         // becomes fd 03, and each vclock entry gets its own 58 tag because the field is not
         // packed.
         auto* s = static_cast<MsgStat*>(m);
         s->set_path("/a");
         s->set_type(FT_DIR);
         s->set_status(FS_NORMAL);
         s->set_mtime(1000);
         s->set_length(0);
         s->set_usn(7);
         s->set_sha1("");
         s->set_win_attr(0x10);
         s->set_unix_attr(0775);
         s->set_android_attr(0775);
         s->add_vclock(3);
         s->add_vclock(1);
         s->set_modifier("d");
         s->set_time_stamp(5);
       },
       MsgStat::descriptor(),
       "0a022f61 1001 1800 20e807 2800 3007 3a00 4010 48fd03 50fd03 5803 5801 620164 6805"},
      {"tree", [](Message* m) {
         auto* t = static_cast<MsgTree*>(m);
         t->set_uuid("u");
         t->set_root("/");
         t->set_is_normal(true);
       },
       MsgTree::descriptor(), "0a0175 12012f 1801"},
      {"only field is number 3",
       [](Message* m) { static_cast<MsgGetShareSyncPermResponse*>(m)->set_sync_perm(SP_RDWR); },
       MsgGetShareSyncPermResponse::descriptor(), "1803"},
      {"negative int32 is a ten-byte varint",
       [](Message* m) {
         // An int32 of -1 is sign-extended to 64 bits, so after tag 20 its varint is nine ff bytes
         // and a final 01.
         auto* r = static_cast<MsgSetSyncModeRequest*>(m);
         r->set_local_tree_id(1);
         r->set_remote_tree_id(2);
         r->set_sync_mode(SM_TIMER);
         r->set_sync_time(-1);
       },
       MsgSetSyncModeRequest::descriptor(), "0801 1002 1801 20ffffffffffffffffff01"},
      {"int64 above 32 bits",
       [](Message* m) {
         // 2^32 encodes as 80 80 80 80 10: four continuation bytes carrying zero bits, then 0x10
         // shifted left by 28.
         static_cast<MsgSetDownloadCacheVolumeRequest*>(m)->set_volume(4294967296LL);
       },
       MsgSetDownloadCacheVolumeRequest::descriptor(), "088080808010"},
      {"zeros are written when set",
       [](Message* m) {
         // With proto2 presence an explicitly set zero is written, each as its tag followed by 00.
         auto* r = static_cast<MsgQueryTreePairStatusResponse*>(m);
         r->set_num_file_to_download(0);
         r->set_num_file_to_upload(0);
         r->set_num_file_consistent(0);
         r->set_num_byte_to_download(0);
         r->set_num_byte_to_upload(0);
         r->set_num_byte_consistent(0);
       },
       MsgQueryTreePairStatusResponse::descriptor(), "0800 1000 1800 2000 2800 3000"},
      {"set but empty sub-message",
       [](Message* m) { static_cast<MsgFindResponse*>(m)->mutable_remote_meta(); },
       MsgFindResponse::descriptor(), "0a00"},
      {"empty list", [](Message*) {}, MsgSyncQueryResponse::descriptor(), ""},
      {"no fields", [](Message*) {}, MsgRefreshEnableRequest::descriptor(), ""},
  };
  // Each case checks three things: the encoding equals the golden bytes, those bytes parse back to
  // an equal message, and re-encoding the parsed copy reproduces them exactly.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::unique_ptr<Message> built = NewOf(c.type);
    c.fill(built.get());
    std::string bytes = Encode(*built);
    EXPECT_EQ(Hex(bytes), Hex(Bytes(c.hex)));

    std::unique_ptr<Message> parsed = NewOf(c.type);
    ASSERT_EQ(ParseBody(bytes, parsed.get()), ERR_SUCCESS);
    // DebugString compares field by field, including which fields are set, so a dropped zero or
    // empty sub-message would show here.
    EXPECT_EQ(parsed->DebugString(), built->DebugString());
    EXPECT_EQ(Encode(*parsed), bytes);
  }
}

// Empty input parses exactly for the messages without a required field.
TEST(MessageCodecTest, EmptyInputAndRequiredFieldsOfEveryMessage) {
  // Walks every top-level message of the schema file in declaration order, so expected must list
  // the names in that same order.
  const FileDescriptor* file = MsgHead::descriptor()->file();
  std::vector<std::string> without_required;
  for (int m = 0; m < file->message_type_count(); ++m) {
    const Descriptor* type = file->message_type(m);
    bool has_required = false;
    // Only direct fields count; a message whose required fields sit only in optional sub-messages
    // still parses from empty input, because empty input sets no sub-message.
    for (int f = 0; f < type->field_count(); ++f) has_required |= type->field(f)->is_required();
    if (!has_required) without_required.push_back(type->name());
    std::unique_ptr<Message> msg = NewOf(type);
    EXPECT_EQ(ParseBody("", msg.get()), has_required ? ERR_INVALID_MSG : ERR_SUCCESS)
        << type->name();
  }
  const std::vector<std::string> expected = {
      "MsgFilterPushSyncMetaResponse", "MsgSyncQueryResponse", "MsgRemoteMeta",
      "MsgDeviceInfoRequest", "MsgIssuePushDeviceMetaRequest", "MsgIssueDeviceInfoRequest",
      "MsgIssuePushDeviceInfoRequest", "MsgRemoteDeviceShowResponse", "MsgTreeShowResponse",
      "MsgSyncShowResponse", "MsgTestFindResponse", "MsgListSyncResponse",
      "MsgBackupShowResponse", "MsgQueryHistoryInfoResponse", "MsgAddStaticPeersRequest",
      "MsgAddStaticPeersResponse", "MsgGetActiveIpRequest", "MsgGetActiveIpResponse",
      "MsgDeleteWatchResponse", "MsgHandleRootRemoveResponse", "MsgRefreshEnableRequest",
      "MsgRefreshEnableResponse", "MsgRefreshDisableRequest", "MsgRefreshDisableResponse"};
  EXPECT_EQ(without_required, expected);
}

// Sets every field that parsing requires of MsgSyncInfo and of its one tree record, as the
// successful parse below confirms.
MsgSyncInfo CompleteSyncInfo() {
  MsgSyncInfo info;
  info.set_id(1);
  info.set_uuid("s");
  info.set_name("n");
  info.set_last_sync(0);
  info.set_type(ST_NORMAL);
  info.set_perm(SP_RDWR);
  MsgTreeInfo* tree = info.add_trees();
  tree->set_id(2);
  tree->set_uuid("t");
  tree->set_root("/r");
  tree->set_is_local(true);
  return info;
}

TEST(MessageCodecTest, RequiredFieldsAtAnyDepth) {
  // An incomplete message serialises without complaint; the parse refuses it.
  MsgHead head;
  head.set_version(1);
  std::string bytes;
  ASSERT_EQ(SerializeBody(head, &bytes), ERR_SUCCESS);
  // Only field 1 is present: tag 08, value 01.
  EXPECT_EQ(Hex(bytes), "0801");
  MsgHead parsed_head;
  EXPECT_EQ(ParseBody(bytes, &parsed_head), ERR_INVALID_MSG);

  MsgSyncInfo info = CompleteSyncInfo();
  MsgSyncQueryResponse list;
  *list.add_syncs() = info;
  MsgSyncQueryResponse parsed;
  EXPECT_EQ(ParseBody(Encode(list), &parsed), ERR_SUCCESS);

  info.mutable_trees(0)->clear_is_local();  // device_uuid stays optional
  *list.mutable_syncs(0) = info;
  // Encode(info) builds its string before ParseBody clears info, so parsing into the source object
  // works; the missing is_local two levels down fails both the record alone and the list holding
  // it.
  EXPECT_EQ(ParseBody(Encode(info), &info), ERR_INVALID_MSG);
  EXPECT_EQ(ParseBody(Encode(list), &parsed), ERR_INVALID_MSG);

  MsgFilterPushSyncMetaRequest filter;
  filter.set_local_tree_uuid("t");
  // The stat carries only its path, so its other required fields are missing one level below the
  // request.
  filter.add_stats()->set_path("/a");
  MsgFilterPushSyncMetaRequest parsed_filter;
  EXPECT_EQ(ParseBody(Encode(filter), &parsed_filter), ERR_INVALID_MSG);
}

// An enumeration value outside the declared set goes to the unknown fields:
// a required field is then missing; the one optional one reads as unset and
// the value travels on.
TEST(MessageCodecTest, UndeclaredEnumerationValues) {
  // ok tells whether the parse is expected to succeed.
  struct Case {
    const char* name;
    const Descriptor* type;
    const char* hex;
    bool ok;
  };
  // Codes 100 to 105 and 110 to 125 are declared, so 106 (6a) and 320 (c0 02 = 64 + 2 x 128) fall
  // in gaps; because the head's code is required, the stray value leaves it missing.
  const Case cases[] = {
      {"head code 100", MsgHead::descriptor(), "0801 1064 1800 2200", true},
      {"head code in a gap (106)", MsgHead::descriptor(), "0801 106a 1800 2200", false},
      {"head code in a gap (320)", MsgHead::descriptor(), "0801 10c002 1800 2200", false},
      {"head level 3", MsgHead::descriptor(), "0801 1064 1803 2200", false},
      {"error code 6 is declared", MsgError::descriptor(), "0806", true},
      {"error code 13", MsgError::descriptor(), "080d", false},
      {"download status 4", MsgQueryDownloadStatusResponse::descriptor(), "0804", true},
      {"download status 5", MsgQueryDownloadStatusResponse::descriptor(), "0805", false},
      {"download status 0", MsgQueryDownloadStatusResponse::descriptor(), "0800", false},
      {"sync controler 3", MsgSyncControlerRequest::descriptor(), "0803 1001", false},
      {"device type 6", MsgSetTestPlatformRequest::descriptor(), "0806", false},
      {"device type 0", MsgSetTestPlatformRequest::descriptor(), "0800", false},
      {"sync info perm 5", MsgSyncInfo::descriptor(), "0801 1200 1a00 2000 2800 3805", true},
      {"sync info perm 6", MsgSyncInfo::descriptor(), "0801 1200 1a00 2000 2800 3806", false},
      {"stat type 2", MsgStat::descriptor(),
       "0a012f 1002 1800 2000 2800 3000 3a00 4000 4800 5000 6200 6800", false},
  };
  for (const Case& c : cases) {
    std::unique_ptr<Message> msg = NewOf(c.type);
    EXPECT_EQ(ParseBody(Bytes(c.hex), msg.get()), c.ok ? ERR_SUCCESS : ERR_INVALID_MSG) << c.name;
  }

  // Field 7 (tag 38) of MsgSync is perm; 6 lies outside 1 to 5, so it moves to the unknown fields,
  // and the parse still succeeds because perm is optional.
  const std::string sync_bytes = Bytes("0a00 1200 1800 2801 3806");
  MsgSync sync;
  ASSERT_EQ(ParseBody(sync_bytes, &sync), ERR_SUCCESS);
  EXPECT_FALSE(sync.has_perm());
  // An unset enumeration field reads as its first declared value.
  EXPECT_EQ(sync.perm(), SP_RDONLY);
  EXPECT_EQ(sync.GetReflection()->GetUnknownFields(sync).field_count(), 1);
  // Unknown fields are written after declared ones; 38 06 is already last here, so the output
  // matches byte for byte.
  EXPECT_EQ(Hex(Encode(sync)), Hex(sync_bytes));
}

TEST(MessageCodecTest, UnknownFieldsSurviveAfterTheDeclaredOnes) {
  // A backup record with a field 5 in the middle: kept, written at the end.
  MsgBackupInfo backup;
  // Tag 28 is field 5, the one number MsgBackupInfo skips; read after field 1, it is emitted after
  // field 4 on re-encoding.
  ASSERT_EQ(ParseBody(Bytes("0801 2807 1200 1a00 2000"), &backup), ERR_SUCCESS);
  EXPECT_EQ(Hex(Encode(backup)), "08011200" "1a002000" "2807");
  // Copy construction and MergeFrom both carry the unknown field along, so all three encodings
  // match.
  MsgBackupInfo copy(backup);
  EXPECT_EQ(Encode(copy), Encode(backup));
  MsgBackupInfo merged;
  merged.MergeFrom(backup);
  EXPECT_EQ(Encode(merged), Encode(backup));

  // Field 1 of a message whose only field is 3 is unknown; 3 is still needed.
  MsgGetShareSyncPermResponse perm;
  // 08 03 is field 1 = 3, unknown in this message; required field 3 (tag 18) is absent.
  EXPECT_EQ(ParseBody(Bytes("0803"), &perm), ERR_INVALID_MSG);
  ASSERT_EQ(ParseBody(Bytes("0803 1802"), &perm), ERR_SUCCESS);
  EXPECT_EQ(perm.sync_perm(), SP_WRONLY);
  // Declared field 3 comes first and the unknown field 1 after it, reversing the input order.
  EXPECT_EQ(Hex(Encode(perm)), "18020803");

  // A message without fields keeps every well-formed field of every wire type.
  const std::string any = Bytes(
      "0801 1203616263 1d01020304 210102030405060708 2b0801180a2c");
  // The input covers varint (08), length-delimited "abc" (12), fixed32 (1d), fixed64 (21) and a
  // group for field 5 (2b to 2c) holding two varints; with no declared fields, the output equals
  // the input.
  MsgRefreshEnableRequest empty;
  ASSERT_EQ(ParseBody(any, &empty), ERR_SUCCESS);
  EXPECT_EQ(Hex(Encode(empty)), Hex(any));
}

TEST(MessageCodecTest, RepeatedOccurrencesOfSingularFields) {
  MsgRefreshRequest refresh;
  // For a singular field the last occurrence wins, so tree_id reads 2.
  ASSERT_EQ(ParseBody(Bytes("0801 0802"), &refresh), ERR_SUCCESS);
  EXPECT_EQ(refresh.tree_id(), 2);

  // Two occurrences of one message field merge; only together is it complete.
  MsgIssueDeviceInfoRequest issue;
  // The first uri piece holds only host; port 5 and is_ipv6 arrive in the second piece, and only
  // the merged sub-message has all its required fields.
  EXPECT_EQ(ParseBody(Bytes("0a030a0168"), &issue), ERR_INVALID_MSG);
  ASSERT_EQ(ParseBody(Bytes("0a030a0168 0a0410051801"), &issue), ERR_SUCCESS);
  EXPECT_EQ(issue.uri().host(), "h");
  EXPECT_EQ(issue.uri().port(), 5);
  EXPECT_TRUE(issue.uri().is_ipv6());

  // A repeated scalar appends, packed or not.
  MsgStat stat;
  // base gives every required MsgStat field an empty or zero value and no vclock entry.
  std::string base = Bytes("0a012f 1000 1800 2000 2800 3000 3a00 4000 4800 5000 6200 6800");
  ASSERT_EQ(ParseBody(base + Bytes("5801 5802"), &stat), ERR_SUCCESS);
  EXPECT_EQ(stat.vclock_size(), 2);
  // 5a 02 03 04 is vclock in packed form; ParseBody clears the message first, so the count is 2
  // again, not 4.
  ASSERT_EQ(ParseBody(base + Bytes("5a020304"), &stat), ERR_SUCCESS);
  EXPECT_EQ(stat.vclock_size(), 2);
  EXPECT_EQ(stat.vclock(1), 4);
}

TEST(MessageCodecTest, StringsAreRawBytes) {
  MsgHead head;
  // The uuid bytes ff fe are not valid UTF-8, yet they parse and come back unchanged.
  ASSERT_EQ(ParseBody(Bytes("0801 1064 1800 2202fffe"), &head), ERR_SUCCESS);
  EXPECT_EQ(head.uuid(), std::string("\xff\xfe"));
}

TEST(MessageCodecTest, MalformedInputIsRefused) {
  const char* const cases[] = {
      "08",                        // value missing
      "0880",                      // varint cut short
      "0a05 6162",                 // length beyond the end
      "00",                        // field number 0
      "0f01",                      // wire type 7
      "08ffffffffffffffffffff01",  // varint of eleven bytes
      "0b",                        // group never closed
      "0b14",                      // group closed under another number
      "0c",                        // end-group tag at the top level
  };
  for (const char* hex : cases) {
    // A fieldless message keeps wire errors apart from required-field checks.
    MsgRefreshEnableRequest msg;
    EXPECT_EQ(ParseBody(Bytes(hex), &msg), ERR_INVALID_MSG) << hex;
  }
  // An end-group tag fails even after a complete message.
  MsgRefreshRequest refresh;
  EXPECT_EQ(ParseBody(Bytes("0801 0c"), &refresh), ERR_INVALID_MSG);
  // A null pointer with a non-zero length is refused.
  EXPECT_EQ(ParseBody(nullptr, 3, &refresh), ERR_INVALID_MSG);
  EXPECT_EQ(ParseBody(nullptr, 0, &refresh), ERR_INVALID_MSG);  // tree_id required
}

TEST(MessageCodecTest, ParseReplacesTheContent) {
  MsgIssuePushDeviceInfoRequest push;
  push.set_device_id(3);
  // Empty input is valid for this type, yet the earlier device_id is gone: the target is cleared
  // before parsing.
  ASSERT_EQ(ParseBody("", &push), ERR_SUCCESS);
  EXPECT_FALSE(push.has_device_id());

  MsgRefreshRequest refresh;
  ASSERT_EQ(ParseBody(Bytes("0805"), &refresh), ERR_SUCCESS);
  // The failed parse leaves tree_id unset rather than keeping 5 or taking 7.
  EXPECT_EQ(ParseBody(Bytes("0807 0c"), &refresh), ERR_INVALID_MSG);
  EXPECT_FALSE(refresh.has_tree_id());
}

TEST(MessageCodecTest, SizeLimit) {
  // A sync blob of exactly the limit parses; one byte more is refused unread.
  const size_t name_length = kMaxMessageBytes - 7;  // 2 + 1 + 4-byte length
  MsgSyncBlob blob;
  blob.set_sync_uuid("");
  blob.set_sync_name(std::string(name_length, 'x'));
  std::string bytes = Encode(blob);
  // The sum holds only when kMaxMessageBytes - 7 needs a four-byte length varint.
  ASSERT_EQ(bytes.size(), kMaxMessageBytes);
  MsgSyncBlob parsed;
  EXPECT_EQ(ParseBody(bytes, &parsed), ERR_SUCCESS);
  EXPECT_EQ(parsed.sync_name().size(), name_length);
  // Appending 08 00 takes the body past kMaxMessageBytes.
  bytes.append(Bytes("0800"));
  EXPECT_EQ(ParseBody(bytes, &parsed), ERR_INVALID_MSG);
}

// Builds a device whose first sync has a creator device, recursing creators times; each step adds
// a sync and a creator, two sub-message levels.
void FillDevice(MsgDevice* device, int creators) {
  device->set_uuid("d");
  device->set_name("n");
  device->set_data_port(9526);
  device->set_route_port(9527);
  device->set_type(DT_LINUX);
  if (creators == 0) return;
  MsgSync* sync = device->add_syncs();
  sync->set_uuid("s");
  sync->set_name("n");
  sync->set_type(ST_SHARED);
  sync->set_is_normal(true);
  FillDevice(sync->mutable_creator(), creators - 1);
}

TEST(MessageCodecTest, NestingLimit) {
  // Sub-messages: push > device > sync > creator > sync > creator ...
  for (int creators : {2, 8, kMaxMessageDepth}) {
    MsgPushDeviceInfoRequest push;
    FillDevice(push.mutable_device(), creators);
    MsgPushDeviceInfoRequest parsed;
    // The device adds one level and each creator two, e.g. creators 2 gives depth 5;
    // kMaxMessageDepth creators always give a depth above the limit.
    int depth = 1 + 2 * creators;
    EXPECT_EQ(ParseBody(Encode(push), &parsed),
              depth <= kMaxMessageDepth ? ERR_SUCCESS : ERR_INVALID_MSG)
        << "depth " << depth;
  }
  // Groups among unknown fields count as well.
  for (int depth : {kMaxMessageDepth - 1, kMaxMessageDepth + 1, 10000}) {
    // 0b opens a group for field 1 and 0c closes it, so this builds depth nested empty groups
    // among the unknown fields of a fieldless message.
    std::string bytes = std::string(depth, '\x0b') + std::string(depth, '\x0c');
    MsgRefreshEnableRequest msg;
    EXPECT_EQ(ParseBody(bytes, &msg), depth < kMaxMessageDepth ? ERR_SUCCESS : ERR_INVALID_MSG)
        << "depth " << depth;
  }
}

// Set only while BadInputLogsNothing runs; the handler drops messages while it is null.
std::vector<std::string>* g_captured = nullptr;
void CaptureLog(google::protobuf::LogLevel, const char*, int, const std::string& message) {
  if (g_captured != nullptr) g_captured->push_back(message);
}

// Bad input from a peer never reaches any log through the protobuf runtime.
TEST(MessageCodecTest, BadInputLogsNothing) {
  std::vector<std::string> captured;
  g_captured = &captured;
  // The earlier handler is kept so it can be restored at the end.
  google::protobuf::LogHandler* previous = google::protobuf::SetLogHandler(CaptureLog);

  MsgHead head;
  // Shows the capture works: the runtime's ParseFromString refuses a head missing its required
  // fields and logs about it.
  EXPECT_FALSE(head.ParseFromString(""));  // the runtime's own parse does log
  EXPECT_FALSE(captured.empty());
  captured.clear();

  // Missing required fields, a non-UTF-8 uuid, an undeclared code, a truncated length and 100
  // unclosed groups must all pass without output.
  EXPECT_EQ(ParseBody("", &head), ERR_INVALID_MSG);
  EXPECT_EQ(ParseBody(Bytes("0801 1064 1800 2202fffe"), &head), ERR_SUCCESS);
  EXPECT_EQ(ParseBody(Bytes("0801 106a 1800 2202fffe"), &head), ERR_INVALID_MSG);
  EXPECT_EQ(ParseBody(Bytes("0a05"), &head), ERR_INVALID_MSG);
  EXPECT_EQ(ParseBody(std::string(100, '\x0b'), &head), ERR_INVALID_MSG);
  // captured.front() is streamed only when the check fails, and then the list is non-empty.
  EXPECT_TRUE(captured.empty()) << captured.front();

  google::protobuf::SetLogHandler(previous);
  g_captured = nullptr;
}

TEST(MessageCodecTest, SerializeIntoAFrameBuffer) {
  MsgSyncRequest sync;
  sync.set_local_tree_id(1);
  sync.set_remote_tree_id(300);
  sync.set_is_manual(true);
  // BodySize is the exact body length; remote_tree_id 300 takes the two-byte varint ac 02.
  size_t size = BodySize(sync);
  std::string buffer(size, '\0');
  ASSERT_EQ(SerializeBodyToArray(sync, &buffer[0], size), ERR_SUCCESS);
  EXPECT_EQ(buffer, Encode(sync));
  // The array form demands exactly BodySize bytes: one more or one less is refused.
  std::string larger(size + 1, '\0');
  EXPECT_EQ(SerializeBodyToArray(sync, &larger[0], size + 1), ERR_INVALID_MSG);
  EXPECT_EQ(SerializeBodyToArray(sync, &buffer[0], size - 1), ERR_INVALID_MSG);

  MsgRefreshEnableRequest empty;
  EXPECT_EQ(BodySize(empty), 0u);
  // A zero-size body writes nothing, so a null buffer with length 0 succeeds.
  EXPECT_EQ(SerializeBodyToArray(empty, nullptr, 0), ERR_SUCCESS);
}

}  // namespace
}  // namespace qn
