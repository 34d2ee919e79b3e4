// The shape of the kernel schema as other devices depend on it: file name,
// package, declaration order, field numbering, labels, types and defaults.
#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include <google/protobuf/descriptor.pb.h>

#include "kernel.pb.h"

namespace qn {
namespace {

using google::protobuf::Descriptor;
using google::protobuf::DescriptorPool;
using google::protobuf::EnumDescriptor;
using google::protobuf::FieldDescriptor;
using google::protobuf::FileDescriptor;

// Looks the file up by its registered name; a null result fails the first test.
const FileDescriptor* KernelFile() {
  return DescriptorPool::generated_pool()->FindFileByName("kernel.proto");
}

// Top-level messages in schema declaration order; the comparison is by index, so an insertion
// anywhere shifts every later name.
const char* const kMessageOrder[] = {
    "MsgHead", "MsgError", "MsgRefreshRequest", "MsgRefreshResponse", "MsgSyncRequest",
    "MsgSyncResponse", "MsgPushSyncMeta", "MsgFilterPushSyncMetaRequest",
    "MsgFilterPushSyncMetaResponse", "MsgSyncAddRequest", "MsgTreeInfo", "MsgSyncInfo",
    "MsgSyncAddResponse", "MsgSyncQueryRequest", "MsgSyncQueryResponse", "MsgSyncDelRequest",
    "MsgSetRoutePortRequest", "MsgSetDiscoverPortRequest", "MsgDiscoverPeerEraseRequest",
    "MsgSyncBlob", "MsgTreeAddRequest", "MsgTreeAddResponse", "MsgTreeDelRequest", "MsgStat",
    "MsgFindRequest", "MsgRemoteMeta", "MsgFindResponse", "MsgRemoveRemoteFileRequest",
    "MsgRemoveRemoteFileResponse", "MsgMonitorWatchAddRequest", "MsgMonitorWatchDelRequest",
    "MsgReportEvent", "MsgMonitorReportEventRequest", "MsgAnnounceTokenChangedRequest",
    "MsgAnnounceExitRequest", "MsgDevice", "MsgTree", "MsgBackupSyncMode", "MsgSync",
    "MsgDeviceInfoRequest", "MsgDeviceInfoResponse", "MsgPushDeviceInfoRequest",
    "MsgIssueTokenChangedRequest", "MsgIssuePushDeviceMetaRequest", "MsgUri",
    "MsgIssueDeviceInfoRequest", "MsgIssuePushDeviceInfoRequest", "MsgIssuePushSyncInfoRequest",
    "MsgIssuePushTreeInfoRequest", "MsgDeviceMetaResponse", "MsgShareSyncRequest",
    "MsgShareSyncResponse", "MsgFindFileRequest", "MsgFindFileResponse",
    "MsgPushBackupInfoRequest", "MsgPushBackupInfoResponse", "MsgDeviceAddRequest",
    "MsgRemoteDeviceShowResult", "MsgRemoteDeviceShowResponse", "MsgRemoteTreeAddRequest",
    "MsgRemoteTreeAddResponse", "MsgTreeShowResponse", "MsgSyncShowResponse",
    "MsgAddFavoriteRequest", "MsgTestFindRequest", "MsgTestFindResponse", "MsgListSyncRequest",
    "MsgFileMeta", "MsgListSyncResponse", "MsgSetAccountRequest", "MsgReportDataRequest",
    "MsgStartupDiscoverDeviceRequest", "MsgStartupDiscoverDeviceResponse",
    "MsgShutdownDiscoverDeviceRequest", "MsgGetDiscoveredDeviceRequest", "MsgDiscoverDeviceInfo",
    "MsgGetDiscoveredDeviceResponse", "MsgTestShareSyncRequest", "MsgStartupDownloadRequest",
    "MsgStartupDownloadResponse", "MsgShutdownDownloadRequest", "MsgQueryDownloadStatusRequest",
    "MsgQueryDownloadStatusResponse", "MsgStartupUploadRequest", "MsgStartupUploadResponse",
    "MsgShutdownUploadRequest", "MsgQueryUploadStatusRequest", "MsgQueryUploadStatusResponse",
    "MsgBackupAddRequest", "MsgBackupAddResponse", "MsgBackupDelRequest", "MsgBackupInfo",
    "MsgBackupShowResponse", "MsgAddBackupTargetDeviceRequest", "MsgDelBackupTargetDeviceRequest",
    "MsgSetBackupRootRequest", "MsgSetTestPlatformRequest", "MsgQueryTreePairStatusRequest",
    "MsgQueryTreePairStatusResponse", "MsgSetTreeRootRequest", "MsgDelBackupTargetRequest",
    "MsgSetSyncModeRequest", "MsgGetSyncModeRequest", "MsgGetSyncModeResponse",
    "MsgSetShareSyncPermRequest", "MsgGetShareSyncPermRequest", "MsgGetShareSyncPermResponse",
    "MsgSetDownloadCacheVolumeRequest", "MsgGetDownloadCacheAmountResponse",
    "MsgGetDownloadCacheRootResponse", "MsgQueryHistoryInfoRequest", "MsgHistoryInfo",
    "MsgQueryHistoryInfoResponse", "MsgSyncControlerRequest", "MsgSyncControlerResponse",
    "MsgSetSyncPermRequest", "MsgSetSyncPermResponse", "MsgIpPort", "MsgAddStaticPeersRequest",
    "MsgAddStaticPeersResponse", "MsgGetActiveIpRequest", "MsgGetActiveIpResponse",
    "MsgDeleteWatchRequest", "MsgDeleteWatchResponse", "MsgHandleRootRemoveRequest",
    "MsgHandleRootRemoveResponse", "MsgRefreshEnableRequest", "MsgRefreshEnableResponse",
    "MsgRefreshDisableRequest", "MsgRefreshDisableResponse",
};

// Top-level enumerations in declaration order, compared the same way.
const char* const kEnumOrder[] = {
    "MsgErrorCode", "MsgCode", "MsgEncryptLevel", "MsgSyncType", "MsgFileType",
    "MsgFileStatus", "MsgRemoveRemoteFileError", "MsgReportEventType", "MsgDeviceType",
    "MsgSyncPerm", "MsgSyncMode", "MsgUpDownloadStatus", "SyncControler",
};

TEST(SchemaTest, FileIsRegisteredUnderItsNameWithoutOptions) {
  const FileDescriptor* file = KernelFile();
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(file->package(), "qn");
  // proto2 gives required labels and field presence, which the codec tests depend on.
  EXPECT_EQ(file->syntax(), FileDescriptor::SYNTAX_PROTO2);
  EXPECT_EQ(MsgHead::descriptor()->file(), file);
  EXPECT_EQ(file->dependency_count(), 0);
  EXPECT_EQ(file->service_count(), 0);
  EXPECT_EQ(file->extension_count(), 0);
  // A serialized size of zero means no file option is set.
  EXPECT_EQ(file->options().ByteSizeLong(), 0u);
  // Type names include the package, as qn.MsgHead.
  EXPECT_EQ(MsgHead().GetTypeName(), "qn.MsgHead");
}

TEST(SchemaTest, MessagesAndEnumsInDeclarationOrder) {
  const FileDescriptor* file = KernelFile();
  // Counts are asserted first so the index loop never reads past the array.
  ASSERT_EQ(file->message_type_count(), static_cast<int>(std::size(kMessageOrder)));
  for (int i = 0; i < file->message_type_count(); ++i) {
    EXPECT_EQ(file->message_type(i)->name(), kMessageOrder[i]) << "message " << i;
  }
  ASSERT_EQ(file->enum_type_count(), static_cast<int>(std::size(kEnumOrder)));
  for (int i = 0; i < file->enum_type_count(); ++i) {
    EXPECT_EQ(file->enum_type(i)->name(), kEnumOrder[i]) << "enum " << i;
  }
}

// Field numbers run from 1 in declaration order, with the two gaps that the
// wire keeps; every type is one of the six in use; no field has options, no
// message nests a type or declares an extension range.
TEST(SchemaTest, FieldNumberingTypesAndLabels) {
  const FileDescriptor* file = KernelFile();
  // Only these six field types occur; fixed-width, floating-point or bytes fields would fail.
  const std::set<FieldDescriptor::Type> allowed = {
      FieldDescriptor::TYPE_INT32, FieldDescriptor::TYPE_INT64, FieldDescriptor::TYPE_BOOL,
      FieldDescriptor::TYPE_STRING, FieldDescriptor::TYPE_ENUM, FieldDescriptor::TYPE_MESSAGE};
  int most_fields = 0;
  std::vector<std::string> empty;
  for (int m = 0; m < file->message_type_count(); ++m) {
    const Descriptor* msg = file->message_type(m);
    SCOPED_TRACE(msg->name());
    EXPECT_EQ(msg->nested_type_count(), 0);
    EXPECT_EQ(msg->enum_type_count(), 0);
    EXPECT_EQ(msg->extension_range_count(), 0);
    EXPECT_EQ(msg->options().ByteSizeLong(), 0u);
    most_fields = std::max(most_fields, msg->field_count());
    if (msg->field_count() == 0) empty.push_back(msg->name());

    std::vector<int> numbers;
    for (int f = 0; f < msg->field_count(); ++f) {
      const FieldDescriptor* field = msg->field(f);
      numbers.push_back(field->number());
      EXPECT_TRUE(allowed.count(field->type())) << field->name();
      // Repeated fields are unpacked, which is why the golden MsgStat writes one 58 tag per vclock
      // entry.
      EXPECT_FALSE(field->is_packed()) << field->name();
      EXPECT_EQ(field->options().ByteSizeLong(), 0u) << field->name();
      // containing_oneof is null for a field outside any oneof, so a oneof member fails here.
      EXPECT_FALSE(field->containing_oneof()) << field->name();
    }
    std::vector<int> expected;
    // MsgBackupInfo skips 5, so its fields are 1 to 4 and 6; a field 5 on the wire is handled as
    // unknown.
    if (msg->name() == "MsgBackupInfo") {
      expected = {1, 2, 3, 4, 6};
    } else if (msg->name() == "MsgGetShareSyncPermResponse") {
      // Its single field carries number 3, so field 1 on the wire is unknown for it.
      expected = {3};
    } else {
      // Otherwise the i-th declared field must carry number i + 1.
      for (int f = 0; f < msg->field_count(); ++f) expected.push_back(f + 1);
    }
    EXPECT_EQ(numbers, expected);
  }
  // MsgStat, numbered 1 to 13 in its golden encoding, reaches the maximum; no message has more.
  EXPECT_EQ(most_fields, 13);
  // These fieldless messages appear in declaration order; each also parses from empty input in the
  // codec tests.
  EXPECT_EQ(empty, (std::vector<std::string>{
                       "MsgAddStaticPeersResponse", "MsgGetActiveIpRequest",
                       "MsgDeleteWatchResponse", "MsgHandleRootRemoveResponse",
                       "MsgRefreshEnableRequest", "MsgRefreshEnableResponse",
                       "MsgRefreshDisableRequest", "MsgRefreshDisableResponse"}));
}

// Only the two "since" fields declare a default; every enumeration field is
// required except MsgSync.perm, and defaults to its enumeration's first value.
TEST(SchemaTest, DefaultsAndEnumerationFields) {
  const FileDescriptor* file = KernelFile();
  std::vector<std::string> declared_defaults;
  std::vector<std::string> optional_enums;
  for (int m = 0; m < file->message_type_count(); ++m) {
    const Descriptor* msg = file->message_type(m);
    for (int f = 0; f < msg->field_count(); ++f) {
      const FieldDescriptor* field = msg->field(f);
      // has_default_value is true only for an explicit default, and both such fields declare 0.
      if (field->has_default_value()) {
        declared_defaults.push_back(field->full_name());
        EXPECT_EQ(field->default_value_int64(), 0);
      }
      if (field->type() == FieldDescriptor::TYPE_ENUM) {
        if (!field->is_required()) optional_enums.push_back(field->full_name());
        // Without an explicit default, proto2 takes the first declared value, which need not be 0:
        // MsgErrorCode accepts only 1 to 12.
        EXPECT_EQ(field->default_value_enum(), field->enum_type()->value(0)) << field->full_name();
      }
    }
  }
  EXPECT_EQ(declared_defaults,
            (std::vector<std::string>{"qn.MsgFindRequest.since", "qn.MsgTestFindRequest.since"}));
  // Full names are collected, so the single entry pins down the one enumeration field that is not
  // required.
  EXPECT_EQ(optional_enums, std::vector<std::string>{"qn.MsgSync.perm"});

  // What a fresh object reads, unset.
  EXPECT_EQ(MsgError().errcode(), QE_GENERAL);
  EXPECT_EQ(MsgHead().code(), MC_ERROR);
  EXPECT_EQ(MsgHead().level(), EL_NONE);
  EXPECT_EQ(MsgSyncControlerRequest().sync_behaviour(), ENABLE_SYNC);
  EXPECT_EQ(MsgSetTestPlatformRequest().device_type(), DT_LINUX);
  EXPECT_EQ(MsgSetShareSyncPermRequest().sync_perm(), SP_RDONLY);
  EXPECT_EQ(MsgSetSyncModeRequest().sync_mode(), SM_AUTO);
  EXPECT_EQ(MsgQueryDownloadStatusResponse().status(), UDS_PREPARE);
  EXPECT_EQ(MsgReportEvent().type(), ET_CREATE);
  // A field that reads as its default still reports no presence.
  EXPECT_FALSE(MsgSyncControlerRequest().has_sync_behaviour());
  EXPECT_FALSE(MsgSync().has_perm());
  // An unset sub-message getter returns the shared default instance rather than a new object.
  EXPECT_EQ(&MsgIssueDeviceInfoRequest().uri(), &MsgUri::default_instance());
}

// The labels that carry meaning for peers, spot-checked per record.
TEST(SchemaTest, RequiredAndOptionalFieldsOfRecords) {
  struct Case {
    const Descriptor* msg;
    // not_required lists the non-required field names in declaration order, repeated ones
    // included; an empty list means every field is required.
    std::vector<std::string> not_required;
  };
  const Case cases[] = {
      {MsgStat::descriptor(), {"vclock"}},
      {MsgDevice::descriptor(), {"syncs", "backup_root", "version"}},
      {MsgSync::descriptor(), {"trees", "sync_mode", "perm", "creator"}},
      {MsgTree::descriptor(), {}},
      {MsgBackupSyncMode::descriptor(), {"sync_time"}},
      {MsgFindRequest::descriptor(), {"local_tree_uuid", "device_uuid", "is_list_sync"}},
      {MsgFindFileRequest::descriptor(), {"local_tree_uuid", "device_uuid"}},
      {MsgTreeInfo::descriptor(), {"device_uuid"}},
      {MsgReportEvent::descriptor(), {"alias"}},
      {MsgRemoveRemoteFileResponse::descriptor(), {"fail_tree_uuids"}},
      {MsgIssuePushSyncInfoRequest::descriptor(), {"device_id"}},
      {MsgHistoryInfo::descriptor(), {}},
      {MsgAddBackupTargetDeviceRequest::descriptor(), {"backup_root"}},
  };
  for (const Case& c : cases) {
    std::vector<std::string> not_required;
    for (int f = 0; f < c.msg->field_count(); ++f) {
      if (!c.msg->field(f)->is_required()) not_required.push_back(c.msg->field(f)->name());
    }
    EXPECT_EQ(not_required, c.not_required) << c.msg->name();
  }
  EXPECT_TRUE(MsgStat::descriptor()->FindFieldByName("vclock")->is_repeated());
  // vclock, the one non-required field of MsgStat, is a repeated int32.
  EXPECT_EQ(MsgStat::descriptor()->FindFieldByName("vclock")->type(), FieldDescriptor::TYPE_INT32);
}

// Each enumeration's validator accepts exactly its declared values.
TEST(SchemaTest, EnumerationValidators) {
  struct Range {
    int low, high;
  };
  struct Case {
    const EnumDescriptor* type;
    bool (*is_valid)(int);
    std::vector<Range> accepted;
  };
  // Ranges are inclusive; MsgCode's gaps match IsDeclared in MsgCodeTableTest.
  const Case cases[] = {
      {MsgErrorCode_descriptor(), MsgErrorCode_IsValid, {{1, 12}}},
      {MsgEncryptLevel_descriptor(), MsgEncryptLevel_IsValid, {{0, 2}}},
      {MsgSyncType_descriptor(), MsgSyncType_IsValid, {{0, 2}}},
      {MsgFileType_descriptor(), MsgFileType_IsValid, {{0, 1}}},
      {MsgFileStatus_descriptor(), MsgFileStatus_IsValid, {{0, 1}}},
      {MsgRemoveRemoteFileError_descriptor(), MsgRemoveRemoteFileError_IsValid, {{1, 3}}},
      {MsgReportEventType_descriptor(), MsgReportEventType_IsValid, {{1, 6}}},
      {MsgDeviceType_descriptor(), MsgDeviceType_IsValid, {{1, 5}}},
      {MsgSyncPerm_descriptor(), MsgSyncPerm_IsValid, {{1, 5}}},
      {MsgSyncMode_descriptor(), MsgSyncMode_IsValid, {{0, 2}}},
      {MsgUpDownloadStatus_descriptor(), MsgUpDownloadStatus_IsValid, {{1, 4}}},
      {SyncControler_descriptor(), SyncControler_IsValid, {{1, 2}}},
      {MsgCode_descriptor(), MsgCode_IsValid,
       {{0, 0}, {100, 105}, {110, 125}, {300, 303}, {310, 311}, {316, 319}, {322, 327},
        {342, 347}, {352, 379}, {400, 519}, {534, 535}, {550, 563}}},
  };
  for (const Case& c : cases) {
    int count = 0;
    // Sweeps -2 to 600, which covers every range here, up to MsgCode's top value 563.
    for (int value = -2; value <= 600; ++value) {
      bool expected = false;
      for (const Range& r : c.accepted) expected |= value >= r.low && value <= r.high;
      count += expected;
      EXPECT_EQ(c.is_valid(value), expected) << c.type->name() << " " << value;
    }
    // value_count counts names, so equal counts mean no declared value lies outside the sweep and
    // no two names share a number.
    EXPECT_EQ(c.type->value_count(), count) << c.type->name();
  }
}

TEST(SchemaTest, EnumerationNames) {
  EXPECT_EQ(MsgCode_Name(MC_FIND_REQUEST), "MC_FIND_REQUEST");
  EXPECT_EQ(MsgCode_MIN, MC_ERROR);
  EXPECT_EQ(MsgCode_MAX, MC_REFRESH_DISABLE_RESPONSE);
  // ARRAYSIZE is MAX + 1, so MC_REFRESH_DISABLE_RESPONSE is 563, the top of the last declared
  // range.
  EXPECT_EQ(MsgCode_ARRAYSIZE, 564);
  MsgCode code;
  ASSERT_TRUE(MsgCode_Parse("MC_SYNC_CONTROLER_REQUEST", &code));
  // 534 opens the declared range 534 to 535 for the request and its response.
  EXPECT_EQ(code, 534);
  EXPECT_EQ(UDS_PRECESS, 2);
  EXPECT_EQ(DT_MAC, 4);
  EXPECT_EQ(SM_MANUAL, 2);
  EXPECT_EQ(QE_PERMISSION_DENY, 12);
  // These numbers match hex used in the codec tests, e.g. level 2 appears as 18 02 in the golden
  // head.
  EXPECT_EQ(EL_ENCRYPT_WITH_ACCOUNT, 2);
}

}  // namespace
}  // namespace qn
