#include "kernel/platform/OsPath.h"

#include "kernel/platform/OsPlatform.h"

namespace qn {

namespace {

bool IsAsciiLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// Shared walk of both rule sets. |root| is the root part already written to
// the output (empty for a relative path); ".." never removes it. |sep| is the
// separator written between segments.
bool NormalizeSegments(const std::string& path, size_t start, bool windows,
                       const std::string& root, char sep, std::string* out) {
  std::string result = root;
  size_t i = start;
  while (i <= path.size()) {
    size_t end = i;
    while (end < path.size() && !(path[end] == '/' || (windows && path[end] == '\\'))) ++end;
    std::string segment = path.substr(i, end - i);
    i = end + 1;
    if (segment.empty() || segment == ".") continue;
    if (segment == "..") {
      if (result.size() > root.size()) {
        size_t cut = result.rfind(sep);
        if (cut == std::string::npos || cut < root.size()) {
          result.resize(root.size());
        } else {
          // Keep a separator that belongs to the root part.
          result.resize(cut + 1 == root.size() ? cut + 1 : cut);
        }
      } else if (root.empty()) {
        return false;
      }
      continue;
    }
    // In a relative path, a segment such as "C:" must not become the first:
    // the result would read as a drive path.
    if (windows && result.empty() && segment.size() >= 2 && segment[1] == ':') return false;
    if (!result.empty() && result.back() != sep) result.push_back(sep);
    result += segment;
  }
  *out = result;
  return true;
}

}  // namespace

void OsPathAppend(std::string* path, const std::string& component) {
  if (!path->empty() && path->back() != '/') path->push_back('/');
  path->append(component);
}

std::string OsDirName(const std::string& path) {
  if (path.empty()) return ".";
  size_t a = path.find_last_not_of('/');
  if (a == std::string::npos) return "/";
  size_t b = path.rfind('/', a);
  if (b == std::string::npos) return ".";
  if (b == 0) return "/";
  return path.substr(0, b);
}

bool NormalizePath(std::string* path) {
  if (kThisPlatform == kPlatformWindows) return NormalizeWindowsPath(path);
  return NormalizeUnixPath(path);
}

bool NormalizeUnixPath(std::string* path) {
  const std::string& in = *path;
  bool rooted = !in.empty() && in[0] == '/';
  std::string out;
  if (!NormalizeSegments(in, rooted ? 1 : 0, false, rooted ? "/" : "", '/', &out)) return false;
  *path = out;
  return true;
}

bool NormalizeWindowsPath(std::string* path) {
  const std::string& in = *path;
  std::string root;
  size_t start = 0;
  if (!in.empty() && (in[0] == '/' || in[0] == '\\')) {
    root = "\\";
    start = 1;
  } else if (in.size() >= 2 && in[1] == ':') {
    if (!IsAsciiLetter(in[0]) || in.size() < 3 || (in[2] != '/' && in[2] != '\\')) return false;
    root = in.substr(0, 2) + "\\";
    start = 3;
  }
  std::string out;
  if (!NormalizeSegments(in, start, true, root, '\\', &out)) return false;
  for (char& c : out) {
    if (c == '\\') c = '/';
  }
  *path = out;
  return true;
}

bool IsAbsolutePath(const std::string& path) { return !path.empty() && path[0] == '/'; }

bool IsStartWithSlash(const std::string& path) { return !path.empty() && path[0] == '/'; }

}  // namespace qn
