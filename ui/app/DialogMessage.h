// The one way the application's dialogs tell the user something or ask a
// yes/no question: the kit's message box, titled "Info", owned by the dialog.
// A hook installed with SetDialogMessageHook answers in place of the box (tests,
// and anything else that must not wait for a user); an empty hook restores it.
#ifndef MIRABEL_UI_APP_DIALOG_MESSAGE_H_
#define MIRABEL_UI_APP_DIALOG_MESSAGE_H_

#include <functional>

#include <QString>

class QWidget;

namespace mirabel {

// |button_style|: CQoMessageBox::kStyleOk or kStyleYesNo. Returns the box's
// answer (1086 OK, 1001 Yes, 1012 No, 2 closed).
int ShowDialogMessage(QWidget* owner, const QString& text, int button_style = 0);

using DialogMessageHook = std::function<int(const QString& text, int button_style)>;
void SetDialogMessageHook(DialogMessageHook hook);

}  // namespace mirabel

#endif  // MIRABEL_UI_APP_DIALOG_MESSAGE_H_
