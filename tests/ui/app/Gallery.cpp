// The gallery: paints every window and page of the desktop, filled with
// sample data, into PNG files, so that a person can look at the whole
// interface at once. Runs on Qt's offscreen platform unless told otherwise.
//
//   mirabel_gallery <folder>
//
// writes <folder>/<name>.png for each window ("main-sync.png", ...) and
// prints each file's path. Exits with 1 when the folder cannot be written.
#include <stdio.h>
#include <stdlib.h>

#include <QApplication>
#include <QDir>
#include <QImage>
#include <QWidget>

#include "tests/ui/app/AppTestEnv.h"
#include "tests/ui/app/DesktopTour.h"
#include "tests/ui/app/SampleKernel.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: %s <folder>\n", argv[0]);
    return 2;
  }
  const QString folder = QString::fromLocal8Bit(argv[1]);
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  // The windows read and write their options: a private home keeps the
  // user's own untouched.
  qn::test::AppTestEnv env;
  QApplication app(argc, argv);
  if (!QDir().mkpath(folder)) {
    fprintf(stderr, "cannot make %s\n", argv[1]);
    return 1;
  }
  qn::test::SampleKernel kernel;
  bool ok = true;
  qn::test::TourDesktop(&kernel, [&](const QString& name, QWidget* window) {
    const QString path = QDir(folder).filePath(name + QStringLiteral(".png"));
    if (window->grab().toImage().save(path, "PNG")) {
      printf("%s\n", path.toLocal8Bit().constData());
      fflush(stdout);
    } else {
      fprintf(stderr, "cannot write %s\n", path.toLocal8Bit().constData());
      ok = false;
    }
  });
  return ok ? 0 : 1;
}
