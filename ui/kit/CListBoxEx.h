// The kit's owner-drawn list box: a native list of strings (selection,
// keyboard, scrolling are the list's own) whose items show an icon and a
// text, mark the item under the pointer, and report a press on an item to the
// parent window with a CListBoxClickEvent.
//
// Two drawing styles: plain (icon at its own size, text from the icon's right
// + 20, wrapped) and bordered, the default (a grey strip behind a 14 x 12 icon,
// the hover image behind the hovered item, and a frame that the items draw
// together: left and right edges on every item, the top edge on the first,
// the bottom edge on the last).
//
// Icons and the hover image come from CSkinCache and go back to it on
// ResetContent and when the list is destroyed. The owner adds one icon per
// string (AddItemImage after AddString); an item whose icon could not be
// obtained is drawn without one.
#ifndef QN_UI_KIT_C_LIST_BOX_EX_H_
#define QN_UI_KIT_C_LIST_BOX_EX_H_

#include <vector>

#include <QListWidget>
#include <QMargins>
#include <QString>

#include "ui/kit/QoDialogBase.h"

class CSkinImage;
class QPainter;

class CListBoxEx : public QListWidget, public QoDialogBase {
  Q_OBJECT

 public:
  enum Style { kPlain = 0, kBordered = 1 };
  static constexpr unsigned kStripColour = 0xF4F2F1;  // 0x00BBGGRR
  static constexpr unsigned kFrameColour = 0xFBDFC3;

  explicit CListBoxEx(QWidget* parent = nullptr);
  ~CListBoxEx() override;

  // The height of every item from now on (32 after construction).
  void SetItemHeight(int height);
  int GetItemHeight() const { return item_height_; }
  void SetDrawingStyle(int style);
  int GetDrawingStyle() const { return style_; }

  // Appends a string; returns its index.
  int AddString(const QString& text);
  // Appends the icon of the next item; false, and nothing appended, when the
  // image cannot be obtained.
  bool AddItemImage(unsigned id, const QString& type);
  // Replaces the hover image and gives it |margins| (may be null); false when
  // it cannot be obtained (the old one is released all the same).
  bool SetHoverImage(unsigned id, const QString& type, const QMargins* margins);
  // Releases every icon and empties the list.
  void ResetContent();

  // The item under the pointer, -1 for none.
  int GetHoveredItem() const { return hovered_; }
  // The rectangle of item |index| in the viewport, empty past the end.
  QRect GetItemRect(int index) const;
  int GetIconCount() const { return static_cast<int>(icons_.size()); }

  // Paints item |index| into |rect| (the list's item painter calls this).
  void DrawListItem(QPainter* painter, int index, const QRect& rect) const;

 protected:
  void mouseMoveEvent(QMouseEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  bool viewportEvent(QEvent* event) override;

 private:
  int ItemAt(const QPoint& pos) const;
  void ReleaseIcons();

  std::vector<CSkinImage*> icons_;
  CSkinImage* hover_image_ = nullptr;
  int item_height_ = 32;
  int hovered_ = -1;
  int style_ = kBordered;
};

#endif  // QN_UI_KIT_C_LIST_BOX_EX_H_
