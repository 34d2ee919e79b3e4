#include "ui/skin/SkinCatalog.h"

namespace qn {
namespace skin {

namespace {

// One-colour icons and glyphs.
constexpr uint32_t kWhite = 0xFFFFFF;
constexpr uint32_t kSlate = 0x4A5868;    // icons on white
constexpr uint32_t kMuted = 0x9AA5B1;    // disabled and offline
constexpr uint32_t kLink = 0x1685C9;     // the wizard's link captions
constexpr uint32_t kUpload = 0x3393D0;   // the preview's upload caption
constexpr uint32_t kUploadHover = 0x206590;
constexpr uint32_t kGreen = 0x2E9E57;
constexpr uint32_t kRed = 0xD9453B;

using A = SkinArt;
using S = SkinState;
using G = SkinGlyph;

SkinEntry Png(unsigned id, int w, int h, SkinArt art, SkinState state = S::kNormal) {
  SkinEntry e{id, "PNG", w, h, art};
  e.state = state;
  return e;
}

SkinEntry Icon(unsigned id, int w, int h, const char* icon, uint32_t tint = 0, int icon_size = 0) {
  SkinEntry e = Png(id, w, h, A::kThemeIcon);
  e.icon = icon;
  e.tint = tint;
  e.icon_size = icon_size;
  return e;
}

SkinEntry Glyph(unsigned id, int w, int h, SkinGlyph glyph, uint32_t tint) {
  SkinEntry e = Png(id, w, h, A::kGlyph);
  e.glyph = glyph;
  e.tint = tint;
  return e;
}

SkinEntry Stated(SkinEntry e, SkinState state) {
  e.state = state;
  return e;
}

// The same picture under another id, in another state.
SkinEntry Variant(SkinEntry e, unsigned id, SkinState state) {
  e.id = id;
  e.state = state;
  return e;
}

SkinEntry Badged(SkinEntry e) {
  e.badged = true;
  return e;
}

SkinEntry Labelled(SkinEntry e, const char* label) {
  e.label = label;
  return e;
}

std::vector<SkinEntry> BuildCatalog() {
  std::vector<SkinEntry> c;
  auto add = [&c](const SkinEntry& e) { c.push_back(e); };

  // Bands and backgrounds, stretched across their window.
  add(Png(458, 16, 34, A::kBand));   // title band of nearly every dialog
  add(Png(429, 64, 80, A::kBand));   // header band of the main window
  add(Png(456, 64, 113, A::kBand));  // summary band of the transfer list
  add(Png(499, 64, 64, A::kDeepBand));  // background of the first-run window

  // Icons at the left end of a title band (white on the band).
  add(Icon(318, 36, 33, "symbolic/status/software-update-available-symbolic", kWhite, 30));
  add(Icon(365, 36, 33, "symbolic/devices/drive-harddisk-symbolic", kWhite, 18));
  add(Icon(372, 36, 33, "symbolic/actions/mail-message-new-symbolic", kWhite, 18));
  add(Icon(373, 36, 33, "symbolic/categories/preferences-system-symbolic", kWhite, 18));
  add(Icon(392, 36, 33, "symbolic/devices/drive-harddisk-symbolic", kWhite, 18));
  add(Icon(410, 36, 33, "symbolic/actions/view-reveal-symbolic", kWhite, 18));
  add(Icon(459, 36, 33, "symbolic/actions/document-open-recent-symbolic", kWhite, 18));
  add(Icon(307, 16, 16, "symbolic/devices/computer-symbolic", kWhite));
  add(Icon(319, 16, 16, "symbolic/places/folder-download-symbolic", kWhite));
  add(Icon(323, 18, 18, "symbolic/emblems/emblem-shared-symbolic", kWhite));
  add(Icon(344, 20, 20, "symbolic/status/dialog-information-symbolic", kWhite, 16));
  add(Icon(486, 48, 34, "symbolic/devices/network-wireless-symbolic", kWhite, 18));
  add(Icon(489, 48, 34, "symbolic/devices/network-wired-symbolic", kWhite, 18));
  add(Icon(457, 48, 48, "symbolic/status/network-transmit-receive-symbolic", kWhite, 40));

  // Our logo: the main window's header, the about box, the update dialog's
  // busy animation, the application and tray icon.
  add(Labelled(Png(575, 200, 40, A::kLogo), "Mirabel"));
  add(Labelled(Png(465, 100, 60, A::kLogo), "Mirabel"));
  add(Png(182, 32, 32, A::kLogo));
  c.push_back({128, "ICON", 32, 32, A::kLogo});

  // Pictures in the body of a dialog.
  add(Icon(422, 32, 32, "places/folder-blue-download"));  // the preview's download wait
  add(Icon(324, 36, 36, "status/dialog-information"));    // message box
  add(Icon(371, 36, 36, "status/dialog-warning"));

  // Caption buttons: minimise and the small close button (24 x 24) over bands,
  // the standard close button (34 x 34) at the right end of a title band.
  const SkinState states[] = {S::kNormal, S::kHover, S::kPressed, S::kFocus};
  for (int i = 0; i < 4; ++i) {
    SkinEntry m = Png(208 + i, 24, 24, A::kCaptionButton, states[i]);
    m.glyph = G::kMinimise;
    add(m);
    SkinEntry x = Png(212 + i, 24, 24, A::kCaptionButton, states[i]);
    x.glyph = G::kClose;
    add(x);
  }
  {
    SkinEntry x = Png(421, 24, 24, A::kCaptionButton);  // close over a white body
    x.glyph = G::kClose;
    x.tint = kSlate;
    add(x);
  }
  const unsigned big_close[] = {497, 521, 498, 520};
  for (int i = 0; i < 4; ++i) {
    SkinEntry x = Png(big_close[i], 34, 34, A::kCaptionButton, states[i]);
    x.glyph = G::kClose;
    add(x);
  }

  // Push buttons that draw their own caption: the standard 80 x 28 button and
  // its disabled look, the update dialog's, the 90 x 31 dialog buttons.
  add(Png(354, 80, 28, A::kPushButton));
  add(Png(353, 80, 28, A::kPushButton, S::kHover));
  add(Png(355, 80, 28, A::kPushButton, S::kPressed));
  add(Png(357, 80, 28, A::kPushButton, S::kDisabled));
  add(Png(176, 74, 26, A::kPushButton));
  add(Png(334, 74, 26, A::kPushButton, S::kHover));
  for (unsigned id : {488u, 491u, 494u, 519u}) add(Png(id, 90, 31, A::kPushButton));
  for (unsigned id : {487u, 490u, 493u, 517u}) add(Png(id, 90, 31, A::kPushButton, S::kHover));

  // Buttons that draw no caption carry their label and icon: the pages' add
  // button (a sync on the sync page, a backup on the backup page: both start
  // from a folder) and the first-run window's Next.
  {
    SkinEntry add_folder = Labelled(Png(432, 143, 39, A::kAccentButton), "Add Folder");
    add_folder.icon = "symbolic/actions/list-add-symbolic";
    add(add_folder);
    add(Variant(add_folder, 431, S::kHover));
    add(Variant(add_folder, 433, S::kPressed));
    SkinEntry next = Labelled(Png(503, 90, 38, A::kAccentButton), "Next");
    next.icon = "symbolic/actions/go-next-symbolic";
    add(next);
    add(Variant(next, 502, S::kHover));
  }
  // The main window's tool-menu button over the header.
  {
    const unsigned ids[] = {440, 442, 441};
    const SkinState tool_states[] = {S::kNormal, S::kHover, S::kPressed};
    for (int i = 0; i < 3; ++i) {
      SkinEntry e = Png(ids[i], 30, 26, A::kCaptionButton, tool_states[i]);
      e.icon = "symbolic/actions/open-menu-symbolic";
      add(e);
    }
  }
  add(Png(350, 42, 30, A::kToolBackdrop));  // tool button hover and pressed

  // Check boxes and radio buttons: unchecked, unchecked hover, checked,
  // checked hover.
  add(Png(340, 15, 15, A::kCheckBox));
  add(Png(339, 15, 15, A::kCheckBox, S::kHover));
  add(Png(342, 15, 15, A::kCheckBox, S::kChecked));
  add(Png(341, 15, 15, A::kCheckBox, S::kCheckedHover));
  add(Png(336, 15, 15, A::kRadio));
  add(Png(335, 15, 15, A::kRadio, S::kHover));
  add(Png(338, 15, 15, A::kRadio, S::kChecked));
  add(Png(337, 15, 15, A::kRadio, S::kCheckedHover));

  // Edit box borders (nine-grid, 3 px margins) and the token edit's key.
  add(Png(316, 23, 23, A::kEditBorder));
  add(Png(315, 23, 23, A::kEditBorder, S::kHover));
  add(Icon(504, 20, 20, "symbolic/status/dialog-password-symbolic", kMuted, 14));

  // Tab strip of the main window: backdrops (nine-grid, 2 px margins) and the
  // two tabs' faces, centred in their 84 x 80 tab.
  add(Png(380, 84, 80, A::kTabBackdrop, S::kChecked));
  add(Png(381, 84, 80, A::kTabBackdrop, S::kHover));
  {
    SkinEntry sync = Labelled(Png(430, 84, 64, A::kTabFace), "My sync");
    sync.icon = "symbolic/emblems/emblem-synchronizing-symbolic";
    add(sync);
    SkinEntry backup = Labelled(Png(538, 84, 64, A::kTabFace), "My backup");
    backup.icon = "symbolic/devices/drive-harddisk-symbolic";
    add(backup);
  }

  // List rows: hover and selected backgrounds (nine-grid, 2 px margins), the
  // transfer list's progress bar (track and fill, as wide as the bar).
  add(Png(247, 20, 20, A::kRowBackdrop, S::kHover));
  add(Png(248, 20, 20, A::kRowBackdrop, S::kChecked));
  add(Png(462, 200, 8, A::kProgressTrack));
  add(Png(463, 200, 8, A::kProgressFill));

  // Sync list: own and shared syncs, other devices none or some, the share
  // mark, the row menu, the error mark, the upload and download arrows.
  add(Icon(449, 32, 32, "places/folder-blue-sync"));
  add(Icon(450, 32, 32, "places/folder-blue-public"));
  add(Icon(451, 16, 16, "symbolic/devices/computer-symbolic", kMuted));
  add(Icon(452, 16, 16, "symbolic/devices/computer-symbolic", kSkinAccent));
  add(Glyph(408, 8, 8, G::kDot, kSkinAccent));
  add(Icon(363, 24, 24, "symbolic/actions/view-more-horizontal-symbolic", kSlate, 16));
  add(Icon(364, 16, 16, "status/dialog-error"));
  add(Glyph(461, 10, 10, G::kUp, kSkinAccent));
  add(Glyph(460, 10, 10, G::kDown, kGreen));

  // Backup list: the source device (online, offline), the destination device
  // (online, offline), the source folder and the destination folder.
  add(Icon(539, 32, 32, "devices/computer"));
  add(Stated(Icon(543, 32, 32, "devices/computer"), S::kDisabled));
  add(Icon(362, 32, 32, "devices/drive-harddisk"));
  add(Stated(Icon(370, 32, 32, "devices/drive-harddisk"), S::kDisabled));
  add(Icon(369, 16, 16, "places/folder-blue"));
  add(Stated(Icon(367, 16, 16, "places/folder-blue"), S::kDisabled));
  add(Icon(368, 16, 16, "places/folder-blue-backup"));
  add(Stated(Icon(366, 16, 16, "places/folder-blue-backup"), S::kDisabled));

  // Devices: a computer (Windows, Linux, Mac), a phone (Android, iOS), and
  // both badged as this device.
  add(Icon(533, 32, 32, "devices/computer"));
  add(Badged(Icon(534, 32, 32, "devices/computer")));
  add(Icon(535, 32, 32, "devices/smartphone"));
  add(Badged(Icon(536, 32, 32, "devices/smartphone")));

  // Device management: shared and plain folder, disconnect and delete hot
  // spots (normal, hover), the permission arrow.
  add(Icon(328, 48, 48, "places/folder-blue-public"));
  add(Icon(542, 48, 48, "places/folder-blue"));
  add(Icon(168, 18, 18, "symbolic/status/network-disconnected-symbolic", kSlate, 16));
  add(Icon(333, 18, 18, "symbolic/status/network-disconnected-symbolic", kRed, 16));
  add(Icon(403, 16, 16, "symbolic/actions/edit-delete-symbolic", kSlate));
  add(Icon(402, 16, 16, "symbolic/actions/edit-delete-symbolic", kRed));
  add(Glyph(453, 9, 5, G::kChevronDown, kSlate));
  add(Glyph(454, 9, 9, G::kChevronDown, kMuted));
  add(Glyph(455, 9, 9, G::kChevronDown, kSlate));

  // Tool buttons of the pages: sync once, history, nearby devices.
  add(Icon(237, 24, 24, "symbolic/actions/view-refresh-symbolic", kSlate, 20));
  add(Icon(443, 24, 24, "symbolic/actions/document-open-recent-symbolic", kSlate, 20));
  add(Icon(495, 24, 24, "symbolic/devices/network-wireless-symbolic", kSlate, 20));

  // Remote preview: folder rows, back (disabled, normal), upload (hover,
  // normal), the path bar's folder and separators, the cached-file mark.
  add(Icon(419, 24, 24, "places/folder-blue"));
  add(Icon(411, 24, 24, "symbolic/actions/go-previous-symbolic", kMuted, 18));
  add(Icon(412, 24, 24, "symbolic/actions/go-previous-symbolic", kSlate, 18));
  add(Icon(413, 16, 16, "symbolic/actions/go-up-symbolic", kUploadHover));
  add(Icon(414, 16, 16, "symbolic/actions/go-up-symbolic", kUpload));
  add(Icon(415, 16, 16, "places/folder-blue"));
  add(Glyph(416, 8, 16, G::kChevronRight, kMuted));
  add(Glyph(417, 8, 16, G::kChevronRight, kSlate));
  add(Glyph(425, 8, 8, G::kDot, kGreen));

  // Create-backup wizard: the Next and Previous link icons, the device rows
  // (hover, normal, selected), the "backed up" mark, the step pictures (the
  // step's number, small enough to leave the heading its place beside it).
  add(Icon(386, 16, 16, "symbolic/actions/go-next-symbolic", kLink, 12));
  add(Icon(387, 16, 16, "symbolic/actions/go-previous-symbolic", kLink, 12));
  add(Stated(Icon(388, 40, 40, "devices/computer", 0, 32), S::kHover));
  add(Icon(389, 40, 40, "devices/computer", 0, 32));
  add(Stated(Icon(390, 40, 40, "devices/computer", 0, 32), S::kChecked));
  add(Glyph(397, 12, 12, G::kTick, kGreen));
  {
    SkinEntry one = Png(383, 24, 34, A::kStepBadge);
    one.step = 1;
    add(one);
    SkinEntry two = Png(384, 24, 34, A::kStepBadge);
    two.step = 2;
    add(two);
  }
  add(Icon(385, 60, 40, "places/folder-blue-backup", 0, 36));
  add(Stated(Icon(395, 120, 80, "devices/computer", 0, 64), S::kDisabled));

  // Pictures of the empty pages.
  {
    SkinEntry syncs = Labelled(Png(379, 200, 120, A::kPicture), "No sync folders");
    syncs.icon = "places/folder-blue-sync";
    add(syncs);
    SkinEntry backups = Labelled(Png(190, 200, 120, A::kPicture), "No backups");
    backups.icon = "places/folder-blue-backup";
    add(backups);
  }
  // The first-run window's prompt over its deep band.
  {
    SkinEntry prompt = Labelled(Png(501, 100, 20, A::kText), "Account token");
    prompt.tint = kWhite;
    add(prompt);
  }

  // Menu icons.
  add(Icon(358, 16, 16, "symbolic/actions/edit-delete-symbolic", kSlate));
  add(Icon(359, 16, 16, "symbolic/categories/preferences-system-symbolic", kSlate));
  add(Icon(396, 16, 16, "symbolic/devices/drive-harddisk-symbolic", kSlate));
  add(Icon(398, 16, 16, "symbolic/status/network-disconnected-symbolic", kSlate));
  add(Icon(400, 16, 16, "symbolic/actions/view-refresh-symbolic", kSlate));
  add(Icon(409, 16, 16, "symbolic/devices/computer-symbolic", kSlate));
  add(Icon(423, 16, 16, "symbolic/actions/document-save-symbolic", kSlate));
  add(Icon(428, 16, 16, "symbolic/actions/view-reveal-symbolic", kSlate));
  add(Icon(444, 16, 16, "symbolic/actions/help-about-symbolic", kSlate));
  add(Icon(445, 16, 16, "symbolic/actions/mail-message-new-symbolic", kSlate));
  add(Icon(446, 16, 16, "symbolic/apps/help-contents-symbolic", kSlate));
  add(Icon(448, 16, 16, "symbolic/categories/preferences-system-symbolic", kSlate));
  add(Icon(492, 16, 16, "symbolic/devices/network-wired-symbolic", kSlate));
  add(Icon(577, 16, 16, "symbolic/actions/media-playback-start-symbolic", kSlate));
  add(Icon(578, 16, 16, "symbolic/actions/media-playback-pause-symbolic", kSlate));

  // Scroll bar of the owner-drawn lists: track, up and down arrows (normal,
  // hover, pressed), thumb (nine-grid, 4 px margins).
  add(Png(532, 8, 8, A::kScrollTrack));
  {
    const unsigned up[] = {528, 527, 526}, down[] = {525, 524, 523}, thumb[] = {531, 530, 529};
    const SkinState st[] = {S::kNormal, S::kHover, S::kPressed};
    for (int i = 0; i < 3; ++i) {
      SkinEntry u = Png(up[i], 10, 9, A::kScrollArrow, st[i]);
      u.glyph = G::kUp;
      add(u);
      SkinEntry d = Png(down[i], 10, 9, A::kScrollArrow, st[i]);
      d.glyph = G::kDown;
      add(d);
      add(Png(thumb[i], 8, 15, A::kScrollThumb, st[i]));
    }
  }

  // File-type icons, one per group of extensions; the ids that no extension
  // uses show a plain file.
  const struct {
    unsigned id;
    const char* icon;
  } file_types[] = {
      {545, "mimetypes/application-vnd.android.package-archive"},
      {546, "mimetypes/video-x-msvideo"},
      {547, "mimetypes/image-bmp"},
      {548, "mimetypes/image-gif"},
      {549, "mimetypes/image-jpeg"},
      {550, "mimetypes/audio-x-wav"},
      {551, "mimetypes/audio-midi"},
      {552, "mimetypes/video-x-generic"},
      {553, "mimetypes/audio-mpeg"},
      {554, "mimetypes/video-mp4"},
      {555, "mimetypes/video-x-generic"},
      {556, "mimetypes/text-x-generic"},
      {557, "mimetypes/application-pdf"},
      {558, "mimetypes/text-x-generic"},
      {559, "mimetypes/image-png"},
      {560, "mimetypes/application-vnd.ms-powerpoint"},
      {561, "mimetypes/text-plain"},
      {562, "mimetypes/text-x-generic"},
      {563, "mimetypes/audio-x-ms-wma"},
      {564, "mimetypes/video-x-ms-wmv"},
      {565, "mimetypes/application-msword"},
      {566, "mimetypes/text-x-generic"},
      {567, "mimetypes/text-x-generic"},
      {568, "mimetypes/application-vnd.ms-excel"},
      {569, "mimetypes/text-html"},
      {570, "mimetypes/audio-x-generic"},
      {571, "mimetypes/image-x-generic"},
      {572, "mimetypes/package-x-generic"},
      {573, "mimetypes/video-x-generic"},
      {574, "mimetypes/x-office-document"},
  };
  for (const auto& f : file_types) add(Icon(f.id, 24, 24, f.icon));

  // The overlay scroll bar over native bars (vertical, then horizontal):
  // arrows, track, the thumb's start cap, middle and end cap, and its grip.
  auto bmp = [&add](unsigned id, int w, int h, SkinArt art, SkinGlyph glyph, bool vertical) {
    SkinEntry e{id, "BITMAP", w, h, art};
    e.glyph = glyph;
    e.vertical = vertical;
    add(e);
  };
  bmp(259, 15, 15, A::kScrollArrow, G::kUp, true);
  bmp(258, 15, 15, A::kScrollArrow, G::kDown, true);
  bmp(264, 15, 384, A::kScrollTrack, G::kNone, true);
  bmp(263, 15, 6, A::kScrollCap, G::kStart, true);
  bmp(261, 15, 6, A::kScrollCap, G::kNone, true);
  bmp(260, 15, 6, A::kScrollCap, G::kEnd, true);
  bmp(262, 15, 6, A::kScrollCap, G::kGrip, true);
  bmp(251, 15, 15, A::kScrollArrow, G::kLeft, false);
  bmp(252, 15, 15, A::kScrollArrow, G::kRight, false);
  bmp(257, 4, 15, A::kScrollTrack, G::kNone, false);
  bmp(254, 4, 15, A::kScrollCap, G::kStart, false);
  bmp(253, 4, 15, A::kScrollCap, G::kNone, false);
  bmp(256, 4, 15, A::kScrollCap, G::kEnd, false);
  bmp(255, 8, 15, A::kScrollCap, G::kGrip, false);

  // Animations: the update dialog's busy ring (the logo sits in its middle)
  // and the share dialog's searching dots.
  {
    SkinEntry ring{249, "GIF", 64, 64, A::kSpinner};
    ring.frames = 12;
    ring.delay_cs = 8;
    add(ring);
    SkinEntry dots{511, "GIF", 18, 4, A::kDots};
    dots.frames = 4;
    dots.delay_cs = 20;
    add(dots);
  }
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

std::string SkinResourcePath(unsigned id, const std::string& type) {
  const char* ext = type == "GIF" ? ".gif" : ".png";
  return ":/skin/" + type + "/" + std::to_string(id) + ext;
}

}  // namespace skin
}  // namespace qn
