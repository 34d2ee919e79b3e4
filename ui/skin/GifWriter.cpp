#include "ui/skin/GifWriter.h"

namespace qn {
namespace skin {

namespace {

void PutWord(std::string* out, int v) {
  out->push_back(static_cast<char>(v & 0xFF));
  out->push_back(static_cast<char>((v >> 8) & 0xFF));
}

// Collects variable-width codes LSB first and cuts them into data sub-blocks.
class CodeSink {
 public:
  explicit CodeSink(std::string* out) : out_(out) {}
  void Put(unsigned code, int width) {
    acc_ |= static_cast<uint32_t>(code) << nbits_;
    nbits_ += width;
    while (nbits_ >= 8) {
      PutByte(static_cast<uint8_t>(acc_ & 0xFF));
      acc_ >>= 8;
      nbits_ -= 8;
    }
  }
  void Finish() {
    if (nbits_ > 0) PutByte(static_cast<uint8_t>(acc_ & 0xFF));
    acc_ = 0;
    nbits_ = 0;
    FlushBlock();
    out_->push_back('\0');  // block terminator
  }

 private:
  void PutByte(uint8_t b) {
    block_.push_back(static_cast<char>(b));
    if (block_.size() == 255) FlushBlock();
  }
  void FlushBlock() {
    if (block_.empty()) return;
    out_->push_back(static_cast<char>(block_.size()));
    out_->append(block_);
    block_.clear();
  }
  std::string* out_;
  std::string block_;
  uint32_t acc_ = 0;
  int nbits_ = 0;
};

}  // namespace

bool EncodeGif(const GifAnimation& anim, std::string* out) {
  out->clear();
  const size_t pixels = static_cast<size_t>(anim.width) * static_cast<size_t>(anim.height);
  if (anim.width < 1 || anim.width > 65535 || anim.height < 1 || anim.height > 65535) return false;
  if (anim.palette.empty() || anim.palette.size() > 256 || anim.frames.empty()) return false;
  if (anim.delay_cs < 0 || anim.delay_cs > 65535) return false;
  for (const auto& frame : anim.frames) {
    if (frame.size() != pixels) return false;
    for (uint8_t index : frame) {
      if (index >= anim.palette.size()) return false;
    }
  }

  // Colour table of 2^(depth) entries, depth at least 1.
  int depth = 1;
  while ((1u << depth) < anim.palette.size()) ++depth;
  const int table_size = 1 << depth;
  // LZW minimum code size is at least 2.
  const int min_code = depth < 2 ? 2 : depth;
  const unsigned clear = 1u << min_code;
  const unsigned end = clear + 1;
  const int width = min_code + 1;
  // After a clear the decoder adds one table entry per code from the second
  // on; restarting every clear - 2 literals keeps the table below the size
  // at which the code width would grow.
  const size_t run = clear - 2;

  std::string gif = "GIF89a";
  PutWord(&gif, anim.width);
  PutWord(&gif, anim.height);
  gif.push_back(static_cast<char>(0x80 | ((depth - 1) << 4) | (depth - 1)));
  gif.push_back('\0');  // background colour index
  gif.push_back('\0');  // pixel aspect ratio
  for (int i = 0; i < table_size; ++i) {
    uint32_t c = i < static_cast<int>(anim.palette.size()) ? anim.palette[i] : 0;
    gif.push_back(static_cast<char>((c >> 16) & 0xFF));
    gif.push_back(static_cast<char>((c >> 8) & 0xFF));
    gif.push_back(static_cast<char>(c & 0xFF));
  }
  // Loop forever (application extension of the usual browsers).
  gif.append("\x21\xFF\x0BNETSCAPE2.0\x03\x01\x00\x00\x00", 19);

  for (const auto& frame : anim.frames) {
    // Graphic control: no transparency, leave the frame in place, the delay.
    gif.append("\x21\xF9\x04\x04", 4);
    PutWord(&gif, anim.delay_cs);
    gif.push_back('\0');
    gif.push_back('\0');
    // Image descriptor: the whole canvas, no local table, not interlaced.
    gif.push_back('\x2C');
    PutWord(&gif, 0);
    PutWord(&gif, 0);
    PutWord(&gif, anim.width);
    PutWord(&gif, anim.height);
    gif.push_back('\0');
    gif.push_back(static_cast<char>(min_code));
    CodeSink sink(&gif);
    sink.Put(clear, width);
    size_t since_clear = 0;
    for (uint8_t index : frame) {
      if (since_clear == run) {
        sink.Put(clear, width);
        since_clear = 0;
      }
      sink.Put(index, width);
      ++since_clear;
    }
    sink.Put(end, width);
    sink.Finish();
  }
  gif.push_back('\x3B');  // trailer
  out->swap(gif);
  return true;
}

}  // namespace skin
}  // namespace qn
