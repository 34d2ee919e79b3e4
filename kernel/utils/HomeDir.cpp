/*
 * Resolves the default per-application data directory from XDG_DATA_HOME, else HOME/.local/share,
 * reading only the environment.
 */
#include "kernel/utils/HomeDir.h"

#include <stdlib.h>

namespace qn {

namespace {

// Null, empty or relative values fail: an empty string's first char is '\0', not '/'.
bool IsAbsoluteDir(const char* value) { return value != nullptr && value[0] == '/'; }

}  // namespace

std::string DefaultHomeDir(const std::string& app_id) {
  const char* data_home = getenv("XDG_DATA_HOME");
  if (IsAbsoluteDir(data_home)) return std::string(data_home) + "/" + app_id;
  const char* home = getenv("HOME");
  if (IsAbsoluteDir(home)) return std::string(home) + "/.local/share/" + app_id;
  return std::string();
}

}  // namespace qn
