// An icon-view list that paints its items itself: each item is a skin image
// (normal, hovered or selected) with a caption under it of one line, or two
// lines split at "\n" where a small label image leads the second line. It
// keeps one selected and one hovered item in its own records; the native
// list still lays the items out on a fixed grid and takes the clicks.
//
// Items are filled by the owner in item order: InsertItem(index, "") on the
// native list, then SetItemImages and SetItemText with the index as id.
#ifndef QN_UI_KIT_C_QO_LIST_ICON_H_
#define QN_UI_KIT_C_QO_LIST_ICON_H_

#include <vector>

#include <QListWidget>
#include <QPointer>
#include <QString>

#include "ui/kit/CQoScrollBar.h"
#include "ui/kit/QoDialogBase.h"

class CSkinImage;

class CQoListIcon : public QListWidget, public QoDialogBase {
  Q_OBJECT

 public:
  struct ItemInfo {
    int id = 0;
    bool selected = false;
    bool hover = false;
    QString caption;
    CSkinImage* normal = nullptr;
    CSkinImage* hover_image = nullptr;
    CSkinImage* selected_image = nullptr;
    CSkinImage* fourth = nullptr;  // held with the record, never drawn
  };

  // Room of a grid cell beyond the icon: the caption's width and two lines.
  static constexpr int kExtraWidth = 56;
  static constexpr int kExtraHeight = 44;

  explicit CQoListIcon(QWidget* parent = nullptr);
  ~CQoListIcon() override;

  // The icon size the native list lays its items out by: each item takes a
  // grid cell of (cx + kExtraWidth) x (cy + kExtraHeight).
  void InitImageList(int cx, int cy);
  bool SetLabelImage(unsigned id, const QString& type);
  // Appends a record {id, not selected, not hovered, no caption, images}
  // when the normal image loads; false (nothing appended) otherwise. Id 0
  // leaves an image empty.
  bool SetItemImages(int id, unsigned normal, unsigned hover, unsigned selected, unsigned fourth,
                     const QString& type);
  // Sets the caption of the record with |id| and the native item's text;
  // false when no record has the id.
  bool SetItemText(int id, const QString& caption);
  // The selected flag of the record at |index|; false out of range.
  bool IsItemSelected(int index) const;
  // Clears the selection, the hover and every record (releasing its images)
  // and removes the native items.
  void DeleteAllItems();

  int InsertItem(int index, const QString& text);
  // The record position under |pos| (viewport coordinates), -1 for none.
  int HitTest(const QPoint& pos) const;
  int GetSelected() const { return selected_; }
  int GetHovered() const { return hovered_; }
  const ItemInfo* GetItemInfo(int index) const;
  // Where item |index| lies (viewport coordinates).
  QRect GetItemRect(int index) const;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  bool viewportEvent(QEvent* event) override;
  bool event(QEvent* event) override;

 private:
  void PaintItem(QPainter* p, const ItemInfo& item, const QRect& rect);
  void ClearRecords();
  void AttachScrollBar();

  std::vector<ItemInfo> items_;
  CSkinImage* label_ = nullptr;
  QPointer<CQoScrollBar> scroll_bar_;
  int hovered_ = -1;
  int selected_ = -1;
};

#endif  // QN_UI_KIT_C_QO_LIST_ICON_H_
