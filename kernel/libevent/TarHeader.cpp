/*
 * Builds and reads 512-byte tar header blocks held in block_. Build zeroes the block, fills its
 * fields and writes the checksum last, since the checksum sums every other byte. SetTypeAndSize
 * reuses a built block and renews the checksum. ReadOctal backs Size and IsChecksumValid, and Path
 * joins prefix and name.
 */
#include "kernel/libevent/TarHeader.h"

#include <stdio.h>
#include <string.h>

namespace qn {

namespace {

// Reads octal digits after optional leading blanks, up to the first other
// byte or the end of the field. -1 when there is no digit or the value does
// not fit 63 bits.
int64_t ReadOctal(const char* field, size_t width) {
  size_t i = 0;
  // Leading blanks are the C isspace set; a field "  0644" reads as 420.
  while (i < width && (field[i] == ' ' || field[i] == '\t' || field[i] == '\n' ||
                       field[i] == '\v' || field[i] == '\f' || field[i] == '\r')) {
    ++i;
  }
  int64_t value = 0;
  size_t digits = 0;
  for (; i < width && field[i] >= '0' && field[i] <= '7'; ++i, ++digits) {
    // Checked before each digit: once value exceeds INT64_MAX/8, one more shift would overflow, so
    // the value stays below 2^63.
    if (value > (INT64_MAX >> 3)) return -1;
    value = (value << 3) | (field[i] - '0');
  }
  return digits == 0 ? -1 : value;
}

}  // namespace

void TarHeader::Clear() { memset(block_, 0, sizeof(block_)); }

void TarHeader::Build(const std::string& path, char typeflag, uint32_t mode, int64_t size) {
  Clear();
  // A path of exactly 100 bytes fills the field with no NUL; Path reads it with strnlen bounded to
  // 100.
  memcpy(block_ + kNameOffset, path.data(), path.size() < kTarNameFieldSize ? path.size()
                                                                            : kTarNameFieldSize);
  snprintf(block_ + kModeOffset, kModeSize, "%0*lo", 7, static_cast<unsigned long>(mode & 0xfff));
  WriteSize(size);
  block_[kTypeFlagOffset] = typeflag;
  memcpy(block_ + kMagicOffset, "ustar ", 6);
  memcpy(block_ + kVersionOffset, " ", 2);  // a blank and a NUL
  WriteChecksum();
}

void TarHeader::SetTypeAndSize(char typeflag, int64_t size) {
  block_[kTypeFlagOffset] = typeflag;
  WriteSize(size);
  WriteChecksum();
}

void TarHeader::WriteSize(int64_t size) {
  // Eleven digits cover lengths below 8 GiB; larger ones take more digits of
  // the 23-byte field, which a reader scans up to the first other byte.
  char text[kSizeSize + 1];
  memset(block_ + kSizeOffset, 0, kSizeSize);
  // Size 1000 gives "00000001750", while 2^33 needs twelve digits, "100000000000". The 24-byte
  // buffer holds any 64-bit value with its NUL.
  int n = snprintf(text, sizeof(text), "%0*llo", 11, static_cast<unsigned long long>(size));
  memcpy(block_ + kSizeOffset, text, static_cast<size_t>(n));
}

void TarHeader::WriteChecksum() {
  char text[16];
  // Six zero-padded octal digits, then NUL and blank; a block sum stays below 512 × 255 = 130560,
  // which fits in six octal digits.
  snprintf(text, sizeof(text), "%06lo", static_cast<unsigned long>(ComputeChecksum()));
  memcpy(block_ + kChecksumOffset, text, 6);
  block_[kChecksumOffset + 6] = '\0';
  block_[kChecksumOffset + 7] = ' ';
}

uint32_t TarHeader::ComputeChecksum() const {
  uint32_t sum = 0;
  for (size_t i = 0; i < kTarBlockSize; ++i) {
    // The checksum field counts as eight blanks, so the sum is the same before and after it is
    // written.
    if (i >= kChecksumOffset && i < kChecksumOffset + kChecksumSize) {
      sum += ' ';
    } else {
      sum += static_cast<unsigned char>(block_[i]);
    }
  }
  return sum;
}

bool TarHeader::IsChecksumValid() const {
  int64_t stored = ReadOctal(block_ + kChecksumOffset, kChecksumSize);
  return stored >= 0 && static_cast<uint64_t>(stored) == ComputeChecksum();
}

int64_t TarHeader::Size() const { return ReadOctal(block_ + kSizeOffset, kSizeSize); }

std::string TarHeader::Path() const {
  std::string name(block_ + kNameOffset, strnlen(block_ + kNameOffset, kTarNameFieldSize));
  size_t prefix_length = strnlen(block_ + kPrefixOffset, kPrefixSize);
  if (prefix_length == 0) return name;
  std::string path(block_ + kPrefixOffset, prefix_length);
  path += '/';
  path += name;
  return path;
}

std::string TarHeader::Printable(const std::string& text) {
  std::string out(text);
  for (char& c : out) {
    if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) >= 0x7f) c = '?';
  }
  return out;
}

std::string TarHeader::Describe() const {
  auto printable = [](const char* field, size_t width) {
    return Printable(std::string(field, strnlen(field, width)));
  };
  char type[8];
  // The type flag appears as its decimal byte value, so a NUL or control flag stays printable; '0'
  // appears as 48.
  snprintf(type, sizeof(type), "%d", static_cast<unsigned char>(TypeFlag()));
  return "name=" + printable(block_ + kNameOffset, kTarNameFieldSize) +
         " mode=" + printable(block_ + kModeOffset, kModeSize) +
         " size=" + printable(block_ + kSizeOffset, kSizeSize) +
         " chksum=" + printable(block_ + kChecksumOffset, kChecksumSize) + " typeflag=" + type +
         " magic=" + printable(block_ + kMagicOffset, 6) +
         " prefix=" + printable(block_ + kPrefixOffset, kPrefixSize);
}

}  // namespace qn
