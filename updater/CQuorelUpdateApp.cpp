#include "updater/CQuorelUpdateApp.h"

#include <limits.h>
#include <unistd.h>

#include "ui/common/InstanceLock.h"
#include "updater/CQuorelUpdateDlg.h"

namespace {

// The arguments as the system passed them, taken before Qt sees them: a path
// is bytes, not text.
std::vector<std::string> ArgumentsOf(int argc, char** argv) {
  std::vector<std::string> args;
  for (int i = 1; i < argc; ++i) args.emplace_back(argv[i]);
  return args;
}

// The folder this program was started from, symlinks resolved.
std::string OwnDirectory() {
  std::vector<char> path(PATH_MAX + 1);
  ssize_t n = readlink("/proc/self/exe", path.data(), path.size());
  if (n <= 0 || static_cast<size_t>(n) >= path.size()) return std::string();
  std::string own(path.data(), static_cast<size_t>(n));
  size_t slash = own.find_last_of('/');
  return slash == 0 ? std::string("/") : own.substr(0, slash);
}

}  // namespace

CQuorelUpdateApp::CQuorelUpdateApp(int& argc, char** argv)
    : args_(ArgumentsOf(argc, argv)), app_(argc, argv) {}

int CQuorelUpdateApp::InitInstance() {
  UpdaterSettings settings;
  settings.directory = OwnDirectory();
  settings.lock_path = mirabel::InstanceLockPath(mirabel::kDefaultAppId);
  CQuorelUpdateDlg dlg(settings, args_);
  return dlg.DoModal();
}
