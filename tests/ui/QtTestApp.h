// One QApplication for a test program of the desktop, made on first use on
// Qt's offscreen platform (ctest also sets QT_QPA_PLATFORM=offscreen).
#ifndef QN_TESTS_UI_QT_TEST_APP_H_
#define QN_TESTS_UI_QT_TEST_APP_H_

#include <QApplication>

namespace qn {
namespace test {

inline QApplication* QtTestApp() {
  static QApplication* app = [] {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    static int argc = 1;
    static char name[] = "ui_test";
    static char* argv[] = {name, nullptr};
    return new QApplication(argc, argv);
  }();
  return app;
}

}  // namespace test
}  // namespace qn

#endif  // QN_TESTS_UI_QT_TEST_APP_H_
