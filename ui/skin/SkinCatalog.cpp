#include "ui/skin/SkinCatalog.h"

namespace qn {
namespace skin {

namespace {

constexpr SkinShape kP = SkinShape::kPanel;
constexpr SkinShape kI = SkinShape::kIcon;

std::vector<SkinEntry> BuildCatalog() {
  std::vector<SkinEntry> c;
  auto png = [&c](unsigned id, int w, int h, SkinShape s) { c.push_back({id, "PNG", w, h, s, 1, 0}); };
  auto pngs = [&png](std::initializer_list<unsigned> ids, int w, int h, SkinShape s) {
    for (unsigned id : ids) png(id, w, h, s);
  };
  auto bmp = [&c](unsigned id, int w, int h) { c.push_back({id, "BITMAP", w, h, kP, 1, 0}); };
  auto gif = [&c](unsigned id, int w, int h, int frames, int delay_cs) {
    c.push_back({id, "GIF", w, h, kP, frames, delay_cs});
  };

  // Title bands, headers and backgrounds (stretched).
  png(458, 16, 34, kP);   // title band of nearly every dialog
  png(429, 64, 80, kP);   // header band of the main window
  png(456, 64, 113, kP);  // summary band of the transfer list
  png(499, 64, 64, kP);   // background of the first-run window
  // Logos and title icons.
  pngs({318, 365, 372, 373, 392, 410, 459}, 36, 33, kI);
  pngs({307, 319}, 16, 16, kI);
  png(323, 18, 18, kI);
  png(344, 20, 20, kI);
  pngs({486, 489}, 48, 34, kI);
  png(575, 200, 40, kI);  // main window logo
  png(465, 100, 60, kI);  // about box logo
  png(182, 32, 32, kI);   // logo over the busy animation
  png(422, 32, 32, kI);   // picture of the preview progress dialog
  png(457, 48, 48, kI);   // transfer list icon
  // Message icons.
  pngs({324, 371}, 36, 36, kI);
  // Caption buttons: minimise, second close (24 x 24), standard close (34 x 34).
  pngs({208, 209, 210, 211, 212, 213, 214, 215, 421}, 24, 24, kP);
  pngs({497, 498, 520, 521}, 34, 34, kP);
  // Push buttons.
  pngs({353, 354, 355, 357}, 80, 28, kP);
  pngs({176, 334}, 74, 26, kP);
  pngs({487, 488, 490, 491, 493, 494, 517, 519}, 90, 31, kP);
  pngs({502, 503}, 90, 38, kP);
  pngs({440, 441, 442}, 30, 26, kP);
  png(350, 42, 30, kP);  // tool button hover and pressed state
  // Check boxes and radio buttons.
  pngs({335, 336, 337, 338, 339, 340, 341, 342}, 15, 15, kP);
  // Edit box borders and its button.
  pngs({315, 316}, 23, 23, kP);
  png(504, 20, 20, kI);
  // Tab strip of the main window.
  pngs({380, 381}, 84, 80, kP);
  pngs({430, 538}, 48, 48, kI);
  // List rows: hover and selected backgrounds, progress bar.
  pngs({247, 248}, 20, 20, kP);
  pngs({462, 463}, 10, 8, kP);
  // Row icons, marks and cell images.
  pngs({362, 449, 450, 533, 534, 535, 536, 539, 543}, 32, 32, kI);
  pngs({328, 542}, 48, 48, kI);
  pngs({363, 419, 237, 443, 495, 411, 412}, 24, 24, kI);
  pngs({364, 366, 367, 368, 369, 370, 451, 452, 386, 387, 402, 403, 413, 414, 415}, 16, 16, kI);
  pngs({168, 333}, 18, 18, kI);
  pngs({408, 425}, 8, 8, kI);
  png(453, 9, 5, kI);   // permission and combo box arrow
  pngs({454, 455}, 9, 9, kI);
  pngs({460, 461}, 10, 10, kI);
  pngs({416, 417}, 8, 16, kI);  // path bar separators
  png(397, 12, 12, kI);         // label of the icon list's second line
  pngs({388, 389, 390}, 40, 40, kP);
  // Menu icons.
  pngs({358, 359, 396, 398, 400, 409, 423, 428, 444, 445, 446, 448, 492, 577, 578}, 16, 16, kI);
  // Pictures of the pages and wizards.
  png(379, 200, 120, kI);  // empty sync list
  png(190, 200, 120, kI);  // empty backup list
  png(395, 120, 80, kI);   // empty device list of the backup wizard
  pngs({383, 384}, 140, 50, kI);
  png(385, 60, 40, kI);
  png(501, 100, 20, kI);
  // Scroll bar of the owner-drawn lists.
  png(532, 8, 8, kP);
  pngs({523, 524, 525, 526, 527, 528}, 10, 9, kP);
  pngs({529, 530, 531}, 8, 15, kP);
  // File-type icons.
  for (unsigned id = 545; id <= 574; ++id) png(id, 24, 24, kI);

  // The overlay scroll bar over native bars.
  bmp(259, 15, 15);
  bmp(258, 15, 15);
  bmp(264, 15, 384);
  bmp(263, 15, 6);
  bmp(261, 15, 6);
  bmp(260, 15, 6);
  bmp(262, 15, 6);
  bmp(251, 15, 15);
  bmp(252, 15, 15);
  bmp(257, 4, 15);
  bmp(254, 4, 15);
  bmp(253, 4, 15);
  bmp(256, 4, 15);
  bmp(255, 8, 15);

  // The application icon (window, tray and image list icon).
  c.push_back({128, "ICON", 32, 32, kI, 1, 0});

  // Animations.
  gif(249, 64, 64, 8, 10);  // busy animation of the update dialog
  gif(511, 18, 4, 4, 10);   // busy animation of the share dialog
  return c;
}

}  // namespace

const std::vector<SkinEntry>& SkinCatalog() {
  static const std::vector<SkinEntry> catalog = BuildCatalog();
  return catalog;
}

const SkinEntry* FindSkinEntry(unsigned id, const std::string& type) {
  for (const SkinEntry& e : SkinCatalog()) {
    if (e.id == id && type == e.type) return &e;
  }
  return nullptr;
}

uint32_t SkinColour(unsigned id, int frame) {
  // Three bits of (id - 100) per channel: every id from 100 to 611 gets its
  // own colour, and neighbouring ids (the states of one control) differ by a
  // clearly visible step in red.
  unsigned n = (id >= 100 ? id - 100 : id) + static_cast<unsigned>(frame) * 73u;
  uint32_t r = 32 + (n & 7u) * 28;
  uint32_t g = 32 + ((n >> 3) & 7u) * 28;
  uint32_t b = 32 + ((n >> 6) & 7u) * 28;
  return (r << 16) | (g << 8) | b;
}

std::string SkinResourcePath(unsigned id, const std::string& type) {
  const char* ext = type == "GIF" ? ".gif" : ".png";
  return ":/skin/" + type + "/" + std::to_string(id) + ext;
}

}  // namespace skin
}  // namespace qn
