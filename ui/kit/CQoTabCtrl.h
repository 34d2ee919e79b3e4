// The tab strip: paints every pixel itself from skin images, lays its tabs
// out from its own per-tab sizes (from an origin, each tab followed by its
// gap), tracks the hovered tab, and tells its parent of a new selection with
// selChanged(), emitted synchronously after the selection is stored (so
// GetCurSel already returns the new index). A click on the selected tab or on
// empty space changes nothing; SetCurSel never notifies. With a drag window
// set, pressing the strip and moving the mouse also moves that window.
//
// Images come from CSkinCache and go back to it when replaced and when the
// strip is destroyed; absent images are skipped and the background behind
// the strip shows through.
#ifndef QN_UI_KIT_C_QO_TAB_CTRL_H_
#define QN_UI_KIT_C_QO_TAB_CTRL_H_

#include <memory>
#include <vector>

#include <QColor>
#include <QMargins>
#include <QPointer>
#include <QRect>
#include <QSize>
#include <QString>
#include <QWidget>

#include "ui/kit/QoDialogBase.h"

class CSkinImage;

class CQoTabCtrl : public QWidget, public QoDialogBase {
  Q_OBJECT

 public:
  enum IconLayout { kIconLeft = 0, kIconAbove = 1 };

  explicit CQoTabCtrl(QWidget* parent = nullptr);
  ~CQoTabCtrl() override;

  // Appends a tab (size 0 x 0, no gap, no text, no icons); returns its index.
  int AddTab(int index);
  int GetTabCount() const { return static_cast<int>(tabs_.size()); }
  // Every existing tab gets the size |tab|; the update area grows by item's
  // width once per existing tab and by item's height once. Returns the
  // previous item size.
  QSize SetItemSize(const QSize& tab, const QSize& item);
  // Ignored for an index out of range.
  void SetTabGap(int index, int gap);
  void SetTabText(int index, const QString& text);
  // Icon drawn while the tab is not selected and while it is (0: the icon).
  // True when the selected icon loaded and the icon either was not asked for
  // or loaded; false for an index out of range.
  bool SetTabIcons(int index, unsigned icon, unsigned selected_icon, const QString& type);
  // Tab backgrounds (0: none), drawn nine-grid with |margins| (may be null).
  // True only when all three loaded.
  bool SetTabImages(unsigned normal, unsigned hover, unsigned selected, const QString& type,
                    const QMargins* margins);
  bool SetBackgroundImage(unsigned id, const QString& type, const QMargins* margins);
  void SetTabOrigin(int x, int y);
  void SetIconLayout(int layout) { icon_layout_ = layout; }
  void SetDragWindow(QWidget* window) { drag_window_ = window; }
  void SetTabTextColors(const QColor& text, const QColor& selected_text);

  int GetCurSel() const { return selected_; }
  // Stores the index and repaints; no notification.
  void SetCurSel(int index);
  int GetHovered() const { return hovered_; }
  // The rectangle of tab |index|; empty past the last tab.
  QRect GetTabRect(int index) const;
  // The first tab containing |pos| (right and bottom edges excluded), or -1.
  int HitTest(const QPoint& pos) const;
  QRect GetUpdateRect() const { return update_rect_; }

 signals:
  void selChanged();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void leaveEvent(QEvent* event) override;
  void hideEvent(QHideEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  struct TabInfo {
    int id = 0;
    QString text;
    int width = 0;
    int height = 0;
    int gap = 0;
    CSkinImage* icon = nullptr;
    CSkinImage* selected_icon = nullptr;
  };
  void PaintTab(QPainter* p, int index, const TabInfo& tab, const QRect& r);
  void ReleaseTab(TabInfo* tab);

  std::vector<std::unique_ptr<TabInfo>> tabs_;
  CSkinImage* background_ = nullptr;
  CSkinImage* normal_ = nullptr;
  CSkinImage* hover_ = nullptr;
  CSkinImage* selected_image_ = nullptr;
  QRect update_rect_;
  QSize item_size_;
  QPointer<QWidget> drag_window_;
  bool dragging_ = false;
  QPoint drag_offset_;
  int icon_layout_ = kIconLeft;
  QColor icon_text_color_;
  QColor selected_text_color_;
  int selected_ = -1;
  int hovered_ = -1;
  QPoint origin_;
};

#endif  // QN_UI_KIT_C_QO_TAB_CTRL_H_
