// The look of the whole interface, stated once: colours, title band, frame
// lines, standard buttons and their skin image ids, and the answer codes of
// the dialogs. Colours are written as the system stores them, 0x00BBGGRR,
// and turned into QColor with QoColor.
#ifndef QN_UI_KIT_QO_LOOK_H_
#define QN_UI_KIT_QO_LOOK_H_

#include <QColor>

// 0x00BBGGRR to QColor.
inline QColor QoColor(unsigned bgr) {
  return QColor(static_cast<int>(bgr & 0xFF), static_cast<int>((bgr >> 8) & 0xFF),
                static_cast<int>((bgr >> 16) & 0xFF));
}

namespace qolook {

// Dialog answers (what DoModal returns) and the ids of the standard commands.
constexpr int kIdOk = 1;
constexpr int kIdCancel = 2;  // also the control id of every close button

// Colours (0x00BBGGRR).
constexpr unsigned kClientBackground = 0xFFFFFF;
constexpr unsigned kTitleText = 0xFFFFFF;
constexpr unsigned kFrameLine = 0x8E8E8E;
constexpr unsigned kMessageBorder = 0xF08A14;
constexpr unsigned kBodyText = 0x000000;
constexpr unsigned kSecondaryText = 0x666666;
constexpr unsigned kHintText = 0x808080;
constexpr unsigned kSeparatorMain = 0xDFDFDF;
constexpr unsigned kSeparatorPages = 0xE5E5E5;
constexpr unsigned kSeparatorBackup = 0xA2A2A2;
constexpr unsigned kLinkCaption = 0xA97626;
constexpr unsigned kSidePanelFill = 0xF7F1E7;
constexpr unsigned kSidePanelText = 0xAE8035;
constexpr int kSidePanelWidth = 96;

// Title bands.
constexpr unsigned kTitleBandImage = 458;  // PNG, stretched over the band
constexpr int kTitleBandHeight = 34;
constexpr int kMessageBandHeight = 29;
constexpr unsigned kMessageTitleIcon = 344;  // PNG 20 x 20 at (10, 5)
constexpr int kTitleTextX = 36;
constexpr int kTitleTextY = 7;

// Standard close button: 34 x 34 at the band's right end.
constexpr int kCloseSize = 34;
constexpr unsigned kCloseNormal = 497, kCloseHover = 521, kClosePressed = 498, kCloseFocus = 520;
// Second close button (message box, close confirmation, main window ...): 24 x 24.
constexpr int kSmallCloseSize = 24;
constexpr unsigned kSmallCloseNormal = 212, kSmallCloseHover = 213, kSmallClosePressed = 214,
                   kSmallCloseFocus = 215;
// Standard push button: 80 x 28 (or 76 x 26), 96 px from the right, 40 px above the bottom.
constexpr unsigned kPushNormal = 354, kPushHover = 353, kPushPressed = 355;
// Check box images (unchecked, unchecked hover, checked, checked hover) and radio images.
constexpr unsigned kCheckUnchecked = 340, kCheckUncheckedHover = 339, kCheckChecked = 342,
                   kCheckCheckedHover = 341;
constexpr unsigned kRadioUnchecked = 336, kRadioUncheckedHover = 335, kRadioChecked = 338,
                   kRadioCheckedHover = 337;
// Edit box borders (nine-grid margins 3 on every side).
constexpr unsigned kEditBorder = 316, kEditBorderHover = 315;
// Backdrop of a tool button's icon, hovered and pressed: 42 x 30.
constexpr unsigned kToolBackdrop = 350;
// List rows under the pointer and selected (nine-grid).
constexpr unsigned kRowHover = 247, kRowSelected = 248;

// The main window's pages: the button at the top right (143 x 39, its label
// in the image), the history tool's icon, a row's menu cell and the menu's
// delete item.
constexpr unsigned kPageAddNormal = 432, kPageAddHover = 431, kPageAddPressed = 433;
constexpr unsigned kHistoryIcon = 443;
constexpr unsigned kRowMenuImage = 363;
constexpr unsigned kMenuDeleteIcon = 358;

// Fonts (pixel sizes of the cache's three fonts).
constexpr int kNormalFontPx = 12;
constexpr int kLargeFontPx = 13;
constexpr int kSmallFontPx = 11;

}  // namespace qolook

#endif  // QN_UI_KIT_QO_LOOK_H_
