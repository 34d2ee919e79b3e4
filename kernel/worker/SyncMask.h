// The sync mask: a 7-bit code that says what the target and the source of a
// planned change look like, which operation applies and whether the source's
// contents must travel.
//
//   0x01  source normal (set) or removed     0x02  source is a directory
//   0x04  target normal (set) or removed     0x08  target is a directory
//   0x30  operation: 0x00 insert (no target row), 0x10 update, 0x20 conflict
//   0x40  data: the source's contents are transferred to the target
//
// A kind is named by the target state, then the source state (F file, D
// directory; n normal, r removed), then the operation. 41 values are valid;
// every other value names no kind.
#ifndef QN_WORKER_SYNC_MASK_H_
#define QN_WORKER_SYNC_MASK_H_

namespace qn {

enum SyncMaskBit {
  kMaskSourceNormal = 0x01,
  kMaskSourceDir = 0x02,
  kMaskTargetNormal = 0x04,
  kMaskTargetDir = 0x08,
  kMaskOperation = 0x30,
  kMaskInsert = 0x00,
  kMaskUpdate = 0x10,
  kMaskConflict = 0x20,
  kMaskData = 0x40,
  kMaskTargetBits = kMaskTargetNormal | kMaskTargetDir,
  kMaskSourceBits = kMaskSourceNormal | kMaskSourceDir,
};

enum SyncMask {
  SYNC_FILE_FR_INSERT_META = 0x00,
  SYNC_FILE_FN_INSERT_META = 0x01,
  SYNC_FILE_DR_INSERT_META = 0x02,
  SYNC_FILE_DN_INSERT_META = 0x03,
  SYNC_FILE_FR_FR_UPDATE_META = 0x10,
  SYNC_FILE_FR_FN_UPDATE_META = 0x11,
  SYNC_FILE_FR_DR_UPDATE_META = 0x12,
  SYNC_FILE_FR_DN_UPDATE_META = 0x13,
  SYNC_FILE_FN_FR_UPDATE_META = 0x14,
  SYNC_FILE_FN_FN_UPDATE_META = 0x15,
  SYNC_FILE_FN_DR_UPDATE_META = 0x16,
  SYNC_FILE_FN_DN_UPDATE_META = 0x17,
  SYNC_FILE_DR_FR_UPDATE_META = 0x18,
  SYNC_FILE_DR_FN_UPDATE_META = 0x19,
  SYNC_FILE_DR_DR_UPDATE_META = 0x1A,
  SYNC_FILE_DR_DN_UPDATE_META = 0x1B,
  SYNC_FILE_DN_FR_UPDATE_META = 0x1C,
  SYNC_FILE_DN_DR_UPDATE_META = 0x1E,
  SYNC_FILE_DN_DN_UPDATE_META = 0x1F,
  SYNC_FILE_FR_FR_CONFLICT_META = 0x20,
  SYNC_FILE_FR_DR_CONFLICT_META = 0x22,
  SYNC_FILE_FR_DN_CONFLICT_META = 0x23,
  SYNC_FILE_FN_FR_CONFLICT_META = 0x24,
  SYNC_FILE_FN_FN_CONFLICT_META = 0x25,
  SYNC_FILE_FN_DR_CONFLICT_META = 0x26,
  SYNC_FILE_FN_DN_CONFLICT_META = 0x27,
  SYNC_FILE_DR_FR_CONFLICT_META = 0x28,
  SYNC_FILE_DR_DR_CONFLICT_META = 0x2A,
  SYNC_FILE_DR_DN_CONFLICT_META = 0x2B,
  SYNC_FILE_DN_FR_CONFLICT_META = 0x2C,
  SYNC_FILE_DN_DR_CONFLICT_META = 0x2E,
  SYNC_FILE_DN_DN_CONFLICT_META = 0x2F,
  SYNC_FILE_FN_INSERT_DATA = 0x41,
  SYNC_FILE_FR_FN_UPDATE_DATA = 0x51,
  SYNC_FILE_FN_FN_UPDATE_DATA = 0x55,
  SYNC_FILE_DR_FN_UPDATE_DATA = 0x59,
  SYNC_FILE_DN_FN_UPDATE_DATA = 0x5D,
  SYNC_FILE_FR_FN_CONFLICT_DATA = 0x61,
  SYNC_FILE_FN_FN_CONFLICT_DATA = 0x65,
  SYNC_FILE_DR_FN_CONFLICT_DATA = 0x69,
  SYNC_FILE_DN_FN_CONFLICT_DATA = 0x6D,
};

// The mask of a rename pair: names no kind above.
constexpr int kSyncMaskRename = 0x30;

// Whether |mask| is one of the 41 valid values.
bool IsValidSyncMask(int mask);

// The text name of a valid mask ("SYNC_FILE_FN_FR_UPDATE_META"); null, after
// logging "Invalid mask : %x" at error level, for any other value.
const char* SyncFileMaskName(int mask);

}  // namespace qn

#endif  // QN_WORKER_SYNC_MASK_H_
