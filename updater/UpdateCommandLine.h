// What the updater is asked to install: the new build and its version.
#ifndef MIRABEL_UPDATER_UPDATE_COMMAND_LINE_H_
#define MIRABEL_UPDATER_UPDATE_COMMAND_LINE_H_

#include <string>
#include <vector>

namespace mirabel {

struct UpdateArguments {
  std::string new_file;  // path of the downloaded build; "" when none was given
  std::string version;   // version text to record; "" leaves the record alone
};

// |args| are the updater's arguments after the program name. They are read
// as one line, joined by single blanks, and split at the line's last blank:
// the new file before it, the version after it. A version never holds a
// blank, so all of these name the same file and version:
//   {"/my dir/mirabel", "2.0.9.0"}   the desktop program's argument vector
//   {"/my dir/mirabel 2.0.9.0"}      the whole line as one text
//   {"/my", "dir/mirabel", "2.0.9.0"} an unquoted path split by a shell
// {"/my dir/mirabel", ""} gives an empty version. A line without any blank is
// the version alone, with no new file.
UpdateArguments SplitUpdateCommandLine(const std::vector<std::string>& args);

}  // namespace mirabel

#endif  // MIRABEL_UPDATER_UPDATE_COMMAND_LINE_H_
