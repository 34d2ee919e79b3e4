// Text functions on paths: join, parent, normal form and the absolute tests.
// They look at the text only, never at the file system. Paths use '/'; the
// root is "/"; '\' is an ordinary character of a name.
#ifndef QN_PLATFORM_OS_PATH_H_
#define QN_PLATFORM_OS_PATH_H_

#include <string>

namespace qn {

// Appends one '/' unless |path| is empty or already ends with '/', then
// |component|.
void OsPathAppend(std::string* path, const std::string& component);

// The parent of |path|: "." for the empty text or a single name, "/" for a
// path made of '/' only or a name right under the root, else the text before
// the last separator (trailing separators of |path| are ignored).
std::string OsDirName(const std::string& path);

// Canonical form of |path| in place under this platform's rules (the Unix
// ones). False when the path cannot be normalised (a ".." that climbs above
// a relative path's start); the text is then left as it was.
bool NormalizePath(std::string* path);

// Unix rules: a leading '/' stays; empty and "." segments vanish; ".."
// removes the previous segment (never climbing above "/"; failing when a
// relative path has nothing left to remove); no trailing '/'.
//   /a//b/./c/../d/ -> /a/b/d    /../a -> /a    a/.. -> ""    ../a fails
bool NormalizeUnixPath(std::string* path);

// Windows rules, for paths written by Windows peers: '/' and '\' both
// separate; a leading separator or a drive ("C:/", "c:\") forms the root,
// which ".." never climbs above; "C:" and "C:x" fail. The result uses '/'.
//   C:/a/../b -> C:/b    c:/x/../../y -> c:/y    //server/share -> /server/share
bool NormalizeWindowsPath(std::string* path);

// Non-empty and starting with '/'.
bool IsAbsolutePath(const std::string& path);
// Non-empty and starting with '/' ('\' is an ordinary character here).
bool IsStartWithSlash(const std::string& path);

}  // namespace qn

#endif  // QN_PLATFORM_OS_PATH_H_
