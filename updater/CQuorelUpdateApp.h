// The updater program: started by the desktop program with the downloaded
// build and its version, it installs the build beside itself.
#ifndef MIRABEL_UPDATER_CQUOREL_UPDATE_APP_H_
#define MIRABEL_UPDATER_CQUOREL_UPDATE_APP_H_

#include <QCoreApplication>
#include <string>
#include <vector>

class CQuorelUpdateApp {
 public:
  CQuorelUpdateApp(int& argc, char** argv);

  // Runs the update window to its end; the result is the process's exit
  // code (0 when the new build was installed).
  int InitInstance();

 private:
  std::vector<std::string> args_;  // after the program name, as passed
  QCoreApplication app_;
};

#endif  // MIRABEL_UPDATER_CQUOREL_UPDATE_APP_H_
