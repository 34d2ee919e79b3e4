/*
 * Runs the update app's InitInstance and exits with its result.
 */
#include "updater/CQuorelUpdateApp.h"

int main(int argc, char** argv) {
  CQuorelUpdateApp app(argc, argv);
  return app.InitInstance();
}
