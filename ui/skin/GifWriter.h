// A small GIF89a encoder for the skin's animations: one global colour table,
// full-size frames of palette indices, one delay for all frames, endless
// looping. The LZW stream uses only literal codes and restarts the code table
// before it would grow, so every code keeps the same width: the files are
// larger than a real compressor would make them, and any GIF decoder reads
// them.
#ifndef QN_UI_SKIN_GIF_WRITER_H_
#define QN_UI_SKIN_GIF_WRITER_H_

#include <stdint.h>

#include <string>
#include <vector>

namespace qn {
namespace skin {

struct GifAnimation {
  int width = 0;
  int height = 0;
  std::vector<uint32_t> palette;             // 0xRRGGBB, 1 to 256 colours
  std::vector<std::vector<uint8_t>> frames;  // width * height indices each, rows top down
  int delay_cs = 10;                         // hundredths of a second per frame
};

// Encodes |anim| into |out|. Returns false, leaving |out| empty, when the
// sizes are not 1 to 65535, the palette is empty or larger than 256, there is
// no frame, a frame has the wrong number of pixels, an index lies outside the
// palette, or the delay is outside 0 to 65535.
bool EncodeGif(const GifAnimation& anim, std::string* out);

}  // namespace skin
}  // namespace qn

#endif  // QN_UI_SKIN_GIF_WRITER_H_
