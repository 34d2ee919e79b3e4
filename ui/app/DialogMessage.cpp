/*
 * Routes every dialog message through an optional hook, falling back to a modal message box titled
 * "Info".
 */
#include "ui/app/DialogMessage.h"

#include <utility>

#include "ui/kit/CQoMessageBox.h"

namespace mirabel {
namespace {

// A function-local static, built on first use.
DialogMessageHook& Hook() {
  static DialogMessageHook hook;
  return hook;
}

}  // namespace

int ShowDialogMessage(QWidget* owner, const QString& text, int button_style) {
  if (Hook()) return Hook()(text, button_style);
  CQoMessageBox box(text, QStringLiteral("Info"), button_style, owner);
  return box.DoModal();
}

void SetDialogMessageHook(DialogMessageHook hook) { Hook() = std::move(hook); }

}  // namespace mirabel
