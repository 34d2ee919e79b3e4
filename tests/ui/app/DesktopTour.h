// A walk through every window and page of the desktop as a user meets them,
// against a kernel stand-in, on whatever Qt platform runs (the tests and the
// gallery use the offscreen one): the first-run wizard, the main window with
// each of its pages, its menus, every dialog with each of its pages or steps,
// the message boxes, the close box and the transfer progress dialog.
//
// Each window is handed to the visitor while it is open and laid out, under
// a short name of its own ("main-sync", "settings-2", ...); the visitor may
// paint it (QWidget::grab) and must not close it. Modal windows are closed by
// the walk itself. Needs a QApplication; call on its thread.
#ifndef QN_TESTS_UI_APP_DESKTOP_TOUR_H_
#define QN_TESTS_UI_APP_DESKTOP_TOUR_H_

#include <functional>

#include <QString>

#include "kernel/IQuorelKernel.h"

class QWidget;

namespace qn {
namespace test {

using TourVisitor = std::function<void(const QString& name, QWidget* window)>;

void TourDesktop(IQuorelKernel* kernel, const TourVisitor& visit);

}  // namespace test
}  // namespace qn

#endif  // QN_TESTS_UI_APP_DESKTOP_TOUR_H_
