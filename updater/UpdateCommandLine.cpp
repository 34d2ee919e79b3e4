/*
 * Joins the updater's arguments with single blanks and splits the line at its last blank into the
 * new file and the version.
 */
#include "updater/UpdateCommandLine.h"

namespace mirabel {

UpdateArguments SplitUpdateCommandLine(const std::vector<std::string>& args) {
  std::string line;
  for (size_t i = 0; i < args.size(); ++i) {
    if (i > 0) line += ' ';
    line += args[i];
  }
  UpdateArguments result;
  size_t blank = line.rfind(' ');
  if (blank == std::string::npos) {
    result.version = line;
    return result;
  }
  result.new_file = line.substr(0, blank);
  result.version = line.substr(blank + 1);
  return result;
}

}  // namespace mirabel
