/*
 * Holds the kernel pointer for the pages and routes change notices and messages through optional
 * hooks; without a message hook a modal OK box is shown instead.
 */
#include "ui/app/CSetPageBase.h"

#include <QKeyEvent>

#include "ui/kit/CQoMessageBox.h"

CSetPageBase::CSetPageBase(qn::IQuorelKernel* kernel, QWidget* parent)
    : CQoDialog(parent), kernel_(kernel) {
  // Makes the page a plain child widget, not a window.
  setWindowFlags(Qt::Widget);
}

CSetPageBase::~CSetPageBase() = default;

void CSetPageBase::UpdateApplyState() {
  if (change_hook_) change_hook_();
}

void CSetPageBase::ShowMessage(const QString& text) {
  if (message_hook_) {
    message_hook_(text);
    return;
  }
  CQoMessageBox box(text, QStringLiteral("Mirabel"), CQoMessageBox::kStyleOk, nullptr);
  box.DoModal();
}

void CSetPageBase::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Escape || event->key() == Qt::Key_Return ||
      event->key() == Qt::Key_Enter) {
    event->accept();
    return;
  }
  CQoDialog::keyPressEvent(event);
}
