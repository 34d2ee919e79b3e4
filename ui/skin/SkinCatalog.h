// The list of every skin image the desktop draws from: resource id, resource
// type, size and the kind of picture the generator paints for it.
//
// The images themselves are made at build time by the skin generator (no
// image is taken from anywhere) and embedded as Qt resources; a resource is
// found at SkinResourcePath(id, type). Every image is a flat shape in a
// colour of its own (SkinColour), so a test can tell two images, and so two
// states of a control, apart by one pixel.
#ifndef QN_UI_SKIN_SKIN_CATALOG_H_
#define QN_UI_SKIN_SKIN_CATALOG_H_

#include <stdint.h>

#include <string>
#include <vector>

namespace qn {
namespace skin {

// How the generator paints an image.
enum class SkinShape {
  kPanel,  // the whole image filled, with a one-pixel darker outline (stretched
           // and nine-grid images: bands, button states, borders, tracks);
           // BITMAP pieces of the overlay scroll bar get no outline
  kIcon,   // a filled rounded square on a transparent ground (icons, marks)
};

struct SkinEntry {
  unsigned id;
  const char* type;  // "PNG", "GIF", "BITMAP" or "ICON" (stored as PNG)
  int width;
  int height;
  SkinShape shape;
  int frames;    // GIF only: number of frames (1 for still images)
  int delay_cs;  // GIF only: frame delay in hundredths of a second
};

// Every image of the skin, in id order within each type.
const std::vector<SkinEntry>& SkinCatalog();

// The entry of (id, type), or nullptr.
const SkinEntry* FindSkinEntry(unsigned id, const std::string& type);

// Fill colour of an image as 0xRRGGBB; frame > 0 gives the colours of the
// later frames of an animation. Distinct for every id from 100 to 611.
uint32_t SkinColour(unsigned id, int frame = 0);

// The Qt resource path of an image, e.g. ":/skin/PNG/458.png".
std::string SkinResourcePath(unsigned id, const std::string& type);

}  // namespace skin
}  // namespace qn

#endif  // QN_UI_SKIN_SKIN_CATALOG_H_
