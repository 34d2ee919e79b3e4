// The kit's popup menu: every item painted by the menu itself (white ground,
// a soft hover band, an icon per item centred in an icon column, the text
// after it) inside a one-pixel frame of its own.
//
// Used modally: build it on the stack, CreatePopup, size it, AppendItem ...,
// then TrackPopup at a screen point, which returns when the menu closes. The
// chosen item reaches the owner as a CQoCommandEvent with the item's command
// id, posted (so the owner handles it after the menu is gone). Closing the
// menu without a choice (a click elsewhere, Escape) sends nothing. A left or
// right button release or Return on an enabled item chooses it; Up and Down move
// the hover band over the enabled items.
//
// Item size: with SetItemSize(w, h) every item is w x h; otherwise every item
// is 24 px high and the menu is as wide as its widest item (text width + 37).
// Icons come from CSkinCache ("PNG") and go back to it in DestroyMenu, which
// the destructor calls.
#ifndef QN_UI_KIT_C_QO_MENU_H_
#define QN_UI_KIT_C_QO_MENU_H_

#include <vector>

#include <QPointer>
#include <QRect>
#include <QSize>
#include <QString>
#include <QWidget>

#include "ui/kit/QoDialogBase.h"

class CSkinImage;
class QEventLoop;
class QPainter;

class CQoMenu : public QWidget, public QoDialogBase {
  Q_OBJECT

 public:
  // Item flags, as the menu flags they stand for.
  enum Flag : unsigned { kEnabled = 0x0, kGrayed = 0x1, kDisabled = 0x2, kSeparator = 0x800 };
  static constexpr unsigned kFrameColour = 0x887B70;  // 0x00BBGGRR
  static constexpr unsigned kHoverBandColour = 0xF2E9D5;
  static constexpr unsigned kItemBackground = 0xFFFFFF;
  static constexpr int kDefaultItemHeight = 24;
  static constexpr int kTextExtra = 37;

  CQoMenu();
  ~CQoMenu() override;
  CQoMenu(const CQoMenu&) = delete;
  CQoMenu& operator=(const CQoMenu&) = delete;

  // Makes the menu ready for items; true when it exists.
  bool CreatePopup();
  void SetItemSize(int width, int height);
  // The icon column's width (24 after construction); the text starts there.
  void SetIconAreaWidth(int cx, int unused = 0);
  // Appends a string item; icons 0 for none (an icon that does not load
  // leaves the item without it). A separator request appends nothing and is
  // false.
  bool AppendItem(int command_id, const QString& text, unsigned icon, unsigned hover_icon,
                  unsigned flags);
  // Shows the menu with its top-left corner at (x, y) on the screen (moved
  // left or up to stay on the screen) and returns when it closes. Always true.
  bool TrackPopup(int x, int y, QWidget* owner);
  // Closes the menu, frees the items and releases their icons; true when the
  // menu existed.
  bool DestroyMenu();

  int GetItemCount() const { return static_cast<int>(items_.size()); }
  // The size every item is measured at, and item |index|'s rectangle in the
  // menu (items stacked from the top, all of the menu's width).
  QSize MeasureItem(int index) const;
  QRect GetItemRect(int index) const;
  QSize MenuSize() const;
  int GetHoveredItem() const { return hovered_; }
  int GetIconAreaWidth() const { return icon_area_width_; }
  // The command the last TrackPopup chose, 0 when it chose none.
  int GetChosenCommand() const { return chosen_; }

  // Paints item |index| into |rect|, with the part of the menu's frame that
  // crosses it.
  void DrawItem(QPainter* painter, int index, const QRect& rect, bool selected) const;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void leaveEvent(QEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void hideEvent(QHideEvent* event) override;

 private:
  struct Item {
    int command_id = 0;
    QString text;
    unsigned flags = 0;
    CSkinImage* icon = nullptr;
    CSkinImage* hover_icon = nullptr;
  };

  bool IsEnabled(int index) const;
  int ItemAt(const QPoint& pos) const;
  void Choose(int index);
  void SetHovered(int index);

  std::vector<Item> items_;
  bool created_ = false;
  int item_width_ = 0;
  int item_height_ = 0;
  int icon_area_width_ = 24;
  int hovered_ = -1;
  int chosen_ = 0;
  QPointer<QWidget> owner_;
  QEventLoop* loop_ = nullptr;
};

#endif  // QN_UI_KIT_C_QO_MENU_H_
