// The user's freedesktop Trash, where deletions "to the recycle bin" go.
#ifndef QN_PLATFORM_OS_TRASH_H_
#define QN_PLATFORM_OS_TRASH_H_

#include <string>

namespace qn {

// The home trash: $XDG_DATA_HOME/Trash, or ~/.local/share/Trash.
std::string OsHomeTrashDir();

// Moves the entry at |path| (a link itself, never its target) into the trash
// of its file system: the home trash when it lies on the same file system,
// else <top of that file system>/.Trash-<uid>. The entry goes to files/<name>
// with its record info/<name>.trashinfo; an existing name gets a ".N" suffix.
// 0 also when nothing is at |path|; -1 when the entry could not be moved.
int OsMoveToTrash(const std::string& path);

}  // namespace qn

#endif  // QN_PLATFORM_OS_TRASH_H_
