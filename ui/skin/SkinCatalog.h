// The list of every skin image the desktop draws from: resource id, resource
// type, size, and what the image shows (the design the generator paints).
//
// The images themselves are made at build time by the skin generator and
// embedded as Qt resources; a resource is found at SkinResourcePath(id, type).
// Icons come from the packaged icon theme's SVG files, named here by theme
// context and icon name; everything else (bands, buttons, boxes, glyphs, our
// logo) is drawn by the generator in one light palette.
#ifndef QN_UI_SKIN_SKIN_CATALOG_H_
#define QN_UI_SKIN_SKIN_CATALOG_H_

#include <stdint.h>

#include <string>
#include <vector>

namespace qn {
namespace skin {

// What kind of picture an image is.
enum class SkinArt {
  kBand,            // title band, header, summary band: a blue gradient
  kDeepBand,        // the first-run window's background: a deep blue gradient
  kPushButton,      // light bordered button; the control draws its caption
  kAccentButton,    // blue button carrying its own label and icon
  kCaptionButton,   // minimise or close glyph over a band
  kToolBackdrop,    // soft backdrop behind a tool button's icon
  kCheckBox,        // 15 x 15 box, ticked when checked
  kRadio,           // 15 x 15 round button, dotted when checked
  kTabBackdrop,     // backdrop of a hovered or selected main-window tab
  kTabFace,         // a main-window tab's icon and label (the strip draws no text)
  kEditBorder,      // border of an edit field or combo box
  kRowBackdrop,     // list row under the pointer or selected
  kProgressTrack,   // empty progress bar
  kProgressFill,    // full progress bar
  kScrollTrack,     // scroll bar track
  kScrollArrow,     // scroll bar arrow button (glyph gives the direction)
  kScrollThumb,     // scroll bar thumb
  kScrollCap,       // a piece of the thumb of the overlay bar (glyph: none, start, end or grip)
  kThemeIcon,       // an icon of the theme
  kGlyph,           // a small drawn glyph
  kLogo,            // our own mark, with the product name when the image is wide
  kPicture,         // a theme icon with a line of text under it
  kText,            // a line of text alone
  kStepBadge,       // numbered step of a wizard
  kSpinner,         // animation: a turning ring
  kDots,            // animation: three dots lighting in turn
};

// The state an image shows.
enum class SkinState {
  kNormal,
  kHover,
  kPressed,
  kFocus,
  kDisabled,
  kChecked,
  kCheckedHover,
};

// Shapes the generator draws itself.
enum class SkinGlyph {
  kNone,
  kMinimise,
  kClose,
  kUp,
  kDown,
  kLeft,
  kRight,
  kChevronDown,
  kChevronRight,
  kDot,
  kTick,
  kStart,  // start cap of a thumb piece
  kEnd,    // end cap of a thumb piece
  kGrip,
};

struct SkinEntry {
  unsigned id;
  const char* type;  // "PNG", "GIF", "BITMAP" or "ICON" (stored as PNG)
  int width;
  int height;
  SkinArt art;
  SkinState state = SkinState::kNormal;
  SkinGlyph glyph = SkinGlyph::kNone;
  // Theme icon as "context/name" (the generator picks the size folder) or
  // "symbolic/context/name-symbolic" for the theme's one-colour icons.
  const char* icon = nullptr;
  const char* label = nullptr;  // text inside the image, in the window's language
  uint32_t tint = 0;            // 0xRRGGBB for one-colour icons, glyphs and labels; 0 keeps the theme's
  bool badged = false;          // this device: an accent tick over the bottom-right corner
  int icon_size = 0;            // pixels of the icon inside the image; 0 fits the image
  bool vertical = true;         // bars and arrows: the direction of the bar
  int frames = 1;               // GIF only: number of frames
  int delay_cs = 0;             // GIF only: frame delay in hundredths of a second
  int step = 0;                 // kStepBadge: the step number
};

// Every image of the skin.
const std::vector<SkinEntry>& SkinCatalog();

// The entry of (id, type), or nullptr.
const SkinEntry* FindSkinEntry(unsigned id, const std::string& type);

// The Qt resource path of an image, e.g. ":/skin/PNG/458.png".
std::string SkinResourcePath(unsigned id, const std::string& type);

// The accent of the palette (0xRRGGBB): the blue of the message box's border,
// which the bands, selected states and accent buttons are built around.
constexpr uint32_t kSkinAccent = 0x148AF0;

}  // namespace skin
}  // namespace qn

#endif  // QN_UI_SKIN_SKIN_CATALOG_H_
