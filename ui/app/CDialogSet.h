// The settings dialog: the General, Network and Advanced pages, one shown at a
// time through the selector column on the left. Nothing is stored while the
// user edits; Apply is enabled exactly when a page holds a change; OK and
// Apply apply the pages in order (General, Network, Advanced), stopping at the
// first that refuses. Cancel and the close button apply nothing. Found by the
// main window through its caption "DialogSettting".
#ifndef MIRABEL_UI_APP_C_DIALOG_SET_H_
#define MIRABEL_UI_APP_C_DIALOG_SET_H_

#include <functional>

#include "ui/app/CSetPage0.h"
#include "ui/app/CSetPage1.h"
#include "ui/app/CSetPage2.h"
#include "ui/kit/CQoDialog.h"
#include "ui/kit/CSkinImage.h"

class CCheckUpDate;
class CQoButton;

class CDialogSet : public CQoDialog {
  Q_OBJECT

 public:
  enum { kIdOk = 1001, kIdApply = 1007 };
  static constexpr int kItemHeight = 37;
  static constexpr int kItemTop = 34;

  explicit CDialogSet(qn::IQuorelKernel* kernel, QWidget* parent = nullptr);
  ~CDialogSet() override;

  bool OnInitDialog() override;
  void DrawClient(QPainter* painter, int cx, int cy) override;

  // The main window: the balloon-tip option applied on the General page goes
  // to it (0x50A), and the Advanced page's update dialog talks to it through
  // the link below.
  void SetMainWindow(QObject* window);
  // Links the Advanced page's update dialog before it runs (see
  // CDialogOpener::SetUpdateDialogLink).
  void SetUpdateDialogLink(std::function<void(CCheckUpDate*)> link) {
    update_link_ = std::move(link);
  }

  void UpdateApplyState();
  // The apply chain; true when every page applied.
  bool ApplyAll();
  void OnOk();
  void OnApply();
  void SelectPage(int index);
  int selected() const { return selected_; }

  CSetPage0* page0() const { return page0_; }
  CSetPage1* page1() const { return page1_; }
  CSetPage2* page2() const { return page2_; }
  CQoButton* button(int id) const;

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  bool InDragZone(const QPoint& pos) const override;

 private:
  CSetPageBase* page(int index) const;

  CSkinImage band_;
  CSkinImage icon_;
  CSetPage0* page0_ = nullptr;
  CSetPage1* page1_ = nullptr;
  CSetPage2* page2_ = nullptr;
  CQoButton* ok_ = nullptr;
  CQoButton* cancel_ = nullptr;
  CQoButton* apply_ = nullptr;
  int selected_ = 0;
  std::function<void(CCheckUpDate*)> update_link_;
};

#endif  // MIRABEL_UI_APP_C_DIALOG_SET_H_
