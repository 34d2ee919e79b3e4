/*
 * Sets up a list with three columns and 70-pixel rows and attaches the page's own vertical bar.
 * ScrollTo is a pure function from a scroll code to a position in 0 to 20.
 */
#include "ui/app/CPage2.h"

#include <algorithm>

#include "ui/kit/CQoListCtrl.h"
#include "ui/kit/CQoScrollBar.h"

namespace {
constexpr int kRangeMin = 0;
constexpr int kRangeMax = 20;
constexpr int kPage = 6;
}  // namespace

// The bar has no parent and is owned by the unique_ptr.
CPage2::CPage2(QWidget* parent) : CQoDialog(parent), bar_(new CQoScrollBar) {
  setWindowFlags(Qt::Widget);
  list_ = new CQoListCtrl(this);
}

CPage2::~CPage2() = default;

bool CPage2::OnInitDialog() {
  CQoDialog::OnInitDialog();
  list_->InsertColumn(0, QString(), 100);
  list_->InsertColumn(1, QString(), 427);
  list_->InsertColumn(2, QString(), 50);
  list_->SetRowHeight(70);
  list_->setGeometry(0, 0, 597, 430);
  (void)bar_->Attach(list_, CQoScrollBar::kVertical, 0);  // a page without a parent has no bar
  return true;
}

// From 18, page down gives 24, cut to 20; from 3, page up gives -3, raised to 0. Unknown codes
// keep pos.
int CPage2::ScrollTo(int code, int pos, int track_pos) {
  switch (code) {
    case kLineUp: pos -= 1; break;
    case kLineDown: pos += 1; break;
    case kPageUp: pos -= kPage; break;
    case kPageDown: pos += kPage; break;
    case kThumbTrack: pos = track_pos; break;
    default: break;
  }
  pos = std::min(pos, kRangeMax);
  return std::max(pos, kRangeMin);
}
