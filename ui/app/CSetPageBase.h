// What the three settings pages share: a child page of the settings dialog
// that keeps a working and a saved copy of each value, tells the dialog after
// every change (so it can enable Apply), applies on request, and swallows
// Enter and Esc so that neither closes the dialog from inside a page.
#ifndef MIRABEL_UI_APP_C_SET_PAGE_BASE_H_
#define MIRABEL_UI_APP_C_SET_PAGE_BASE_H_

#include <QString>
#include <functional>

#include "ui/kit/CQoDialog.h"

namespace qn {
class IQuorelKernel;
}

class CSetPageBase : public CQoDialog {
  Q_OBJECT

 public:
  CSetPageBase(qn::IQuorelKernel* kernel, QWidget* parent);
  ~CSetPageBase() override;

  // Whether any working copy differs from its saved copy.
  virtual bool IsChanged() const = 0;
  // Stores the changed values; false when the page refuses (its working
  // copies stay for correction).
  virtual bool Apply() = 0;

  // Run after every change of a value (the dialog updates Apply).
  void SetChangeHook(std::function<void()> fn) { change_hook_ = std::move(fn); }
  // Shows a message to the user (default: the kit's message box).
  void SetMessageHook(std::function<void(const QString&)> fn) { message_hook_ = std::move(fn); }

 protected:
  void UpdateApplyState();
  void ShowMessage(const QString& text);
  void keyPressEvent(QKeyEvent* event) override;

  qn::IQuorelKernel* kernel_;

 private:
  std::function<void()> change_hook_;
  std::function<void(const QString&)> message_hook_;
};

#endif  // MIRABEL_UI_APP_C_SET_PAGE_BASE_H_
