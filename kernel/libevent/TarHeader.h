// One 512-byte header block of the transfer's tar variant: ustar layout with
// a 23-byte size field, unpadded data and no end-of-archive blocks.
#ifndef QN_LIBEVENT_TAR_HEADER_H_
#define QN_LIBEVENT_TAR_HEADER_H_

#include <stddef.h>
#include <stdint.h>

#include <string>

#include "kernel/utils/PeerInput.h"

namespace qn {

constexpr size_t kTarBlockSize = 512;
// Paths of this many bytes or more travel as a long-name entry.
constexpr size_t kTarNameFieldSize = 100;
// Longest long name that a reader accepts; a longer one fails the stream.
constexpr size_t kMaxTarLongNameLength = kMaxPeerPathLength;

constexpr char kTarTypeFile = '0';
constexpr char kTarTypeLongName = 'L';

class TarHeader {
 public:
  TarHeader() { Clear(); }

  // All zero.
  void Clear();
  // Fills every field that the writer sets, the checksum last: the name
  // field takes |path| (NUL-terminated when shorter than 100 bytes, else its
  // first 100 bytes), mode the low 12 bits of |mode|, size |size|.
  void Build(const std::string& path, char typeflag, uint32_t mode, int64_t size);
  // Changes typeflag and size of a built header and renews the checksum.
  void SetTypeAndSize(char typeflag, int64_t size);

  // Whether the checksum field holds the sum of the block; a field without
  // an octal digit never matches.
  bool IsChecksumValid() const;
  // The size field (octal digits up to the first other byte); -1 when it
  // holds no digit or more than 63 bits.
  int64_t Size() const;
  char TypeFlag() const { return block_[kTypeFlagOffset]; }
  // prefix "/" name when the prefix is set, else the name.
  std::string Path() const;
  // The fields for a log line, outside bytes made printable.
  std::string Describe() const;
  // |text| with every control or non-ASCII byte replaced by '?', for logs.
  static std::string Printable(const std::string& text);

  // The block sum with the checksum field counted as blanks.
  uint32_t ComputeChecksum() const;

  char* data() { return block_; }
  const char* data() const { return block_; }

  static constexpr size_t kNameOffset = 0;
  static constexpr size_t kModeOffset = 100;
  static constexpr size_t kModeSize = 8;
  static constexpr size_t kSizeOffset = 124;
  static constexpr size_t kSizeSize = 23;
  static constexpr size_t kChecksumOffset = 159;
  static constexpr size_t kChecksumSize = 8;
  static constexpr size_t kTypeFlagOffset = 167;
  static constexpr size_t kMagicOffset = 268;
  static constexpr size_t kVersionOffset = 274;
  static constexpr size_t kPrefixOffset = 356;
  static constexpr size_t kPrefixSize = 155;

 private:
  void WriteSize(int64_t size);
  void WriteChecksum();

  char block_[kTarBlockSize];
};

}  // namespace qn

#endif  // QN_LIBEVENT_TAR_HEADER_H_
