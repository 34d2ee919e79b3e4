// The check a downloaded build passes before anything of the installation is
// touched.
#ifndef MIRABEL_UPDATER_NEW_EXECUTABLE_CHECK_H_
#define MIRABEL_UPDATER_NEW_EXECUTABLE_CHECK_H_

#include <string>

namespace mirabel {

enum class NewFileState {
  kUsable,            // may replace the installed program
  kNoPath,            // no new file was named
  kMissing,           // nothing exists at the path
  kNotRegular,        // a directory, a symlink, a device...
  kEmpty,             // zero bytes
  kNotExecutable,     // the owner may not execute it
  kNotOwned,          // another user owns the file
  kSharedDirectory,   // its directory is not a real directory of this user
                      // closed to everybody else (mode 0700 or narrower)
};

// Looks at |path| without following a symlink in its last component. Only a
// file in a private directory of this user is usable: in a shared folder
// (such as /tmp itself) another user could swap the file between this check
// and the move.
NewFileState CheckNewExecutable(const std::string& path);

}  // namespace mirabel

#endif  // MIRABEL_UPDATER_NEW_EXECUTABLE_CHECK_H_
