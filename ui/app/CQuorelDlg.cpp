#include "ui/app/CQuorelDlg.h"

#include "ui/app/CEventListener.h"
#include "ui/app/CRegisterKey.h"
#include "ui/app/KernelEvent.h"

CQuorelDlg::CQuorelDlg(CEventListener* listener, QWidget* parent)
    : CQoDialog(parent), listener_(listener) {
  setWindowTitle(QStringLiteral("Mirabel"));
  {
    CRegisterKey key;
    (void)key.ReadDword(mirabel::kOptBallonTip, 1);  // created with its default
  }
  if (listener_ != nullptr) listener_->SetMainWindow(this);
}

CQuorelDlg::~CQuorelDlg() = default;

bool CQuorelDlg::OnInitDialog() {
  bool result = CQoDialog::OnInitDialog();
  resize(800, 560);
  return result;
}

void CQuorelDlg::StartAutoCheckUpdate() {
  if (!auto_update_) return;
  // The update check belongs to the main window's own work.
}

void CQuorelDlg::BringToFront() {
  showNormal();
  raise();
  activateWindow();
}

bool CQuorelDlg::event(QEvent* event) {
  if (event->type() == KernelEvent::kType) {
    ++kernel_events_;
    return true;
  }
  return CQoDialog::event(event);
}
