// A third tab page of the sync-page family: a three-column report list with a
// skinned vertical bar. The main window holds one and destroys it with itself
// but never shows it: no tab leads to it and no rows are ever added.
#ifndef MIRABEL_UI_APP_C_PAGE2_H_
#define MIRABEL_UI_APP_C_PAGE2_H_

#include <memory>

#include "ui/kit/CQoDialog.h"

class CQoListCtrl;
class CQoScrollBar;

class CPage2 : public CQoDialog {
  Q_OBJECT

 public:
  // Scroll codes of the page's own bar.
  enum ScrollCode { kLineUp = 0, kLineDown = 1, kPageUp = 2, kPageDown = 3, kThumbTrack = 5 };

  explicit CPage2(QWidget* parent = nullptr);
  ~CPage2() override;

  bool OnInitDialog() override;

  // The new scroll position after |code| from |pos| (range 0 to 20, page 6):
  // clamped first to the maximum, then to the minimum.
  static int ScrollTo(int code, int pos, int track_pos);
  int scroll_pos() const { return scroll_pos_; }

 private:
  CQoListCtrl* list_ = nullptr;
  std::unique_ptr<CQoScrollBar> bar_;
  int scroll_pos_ = 0;
};

#endif  // MIRABEL_UI_APP_C_PAGE2_H_
