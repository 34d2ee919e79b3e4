// The desktop program "mirabel": the sync kernel and its windows in one
// process.
#include <QApplication>
#include <QStringList>

#include "kernel/IQuorelKernel.h"
#include "ui/app/CQuorelApp.h"

int main(int argc, char** argv) {
  QApplication qt_app(argc, argv);
  QStringList arguments = QCoreApplication::arguments();
  if (!arguments.isEmpty()) arguments.removeFirst();
  CQuorelApp app(arguments, qn::GetKernel("actual"));
  return app.Run();
}
