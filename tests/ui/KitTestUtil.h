// Helpers for the control kit's tests: mouse and key events sent straight to
// a widget (no window system needed), and pixels of a widget's own picture.
#ifndef QN_TESTS_UI_KIT_TEST_UTIL_H_
#define QN_TESTS_UI_KIT_TEST_UTIL_H_

#include <QApplication>
#include <QEnterEvent>
#include <QEvent>
#include <QImage>
#include <QMouseEvent>
#include <QWidget>
#include <gtest/gtest.h>

#include "QtTestApp.h"

namespace qn {
namespace test {

inline void SendMouse(QWidget* w, QEvent::Type type, QPoint pos, Qt::MouseButton button,
                      Qt::MouseButtons buttons) {
  QMouseEvent ev(type, QPointF(pos), QPointF(w->mapToGlobal(pos)), button, buttons, Qt::NoModifier);
  QApplication::sendEvent(w, &ev);
}
inline void Press(QWidget* w, QPoint pos) {
  SendMouse(w, QEvent::MouseButtonPress, pos, Qt::LeftButton, Qt::LeftButton);
}
inline void Release(QWidget* w, QPoint pos) {
  SendMouse(w, QEvent::MouseButtonRelease, pos, Qt::LeftButton, Qt::NoButton);
}
inline void DragTo(QWidget* w, QPoint pos) {
  SendMouse(w, QEvent::MouseMove, pos, Qt::NoButton, Qt::LeftButton);
}
inline void MoveTo(QWidget* w, QPoint pos) {
  SendMouse(w, QEvent::MouseMove, pos, Qt::NoButton, Qt::NoButton);
}
inline void Enter(QWidget* w, QPoint pos = QPoint(1, 1)) {
  const QPointF local(pos);
  QEnterEvent ev(local, local, QPointF(w->mapToGlobal(pos)));
  QApplication::sendEvent(w, &ev);
}
inline void Leave(QWidget* w) {
  QEvent ev(QEvent::Leave);
  QApplication::sendEvent(w, &ev);
}

// Base of fixtures that hold widgets as members: the application exists
// before the members are made.
class KitTest : public testing::Test {
 protected:
  KitTest() { QtTestApp(); }
};

// The widget's picture as it paints itself now.
inline QImage Picture(QWidget* w) { return w->grab().toImage().convertToFormat(QImage::Format_ARGB32); }

}  // namespace test
}  // namespace qn

#endif  // QN_TESTS_UI_KIT_TEST_UTIL_H_
