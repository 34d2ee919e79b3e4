// The checks that stand between a peer's text and a file name: the path and
// uuid validators, the safe component, the path normalisers and the
// containment test. A path the validator lets through stays below any root
// it is joined to.
#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>

#include <string>

#include "kernel/platform/OsPath.h"
#include "kernel/utils/PeerInput.h"
#include "kernel/utils/StringUtils.h"

namespace {

void Check(bool condition) {
  if (!condition) abort();
}

bool HasDotSegment(const std::string& path) {
  size_t start = 0;
  while (start <= path.size()) {
    size_t end = path.find('/', start);
    if (end == std::string::npos) end = path.size();
    const std::string segment = path.substr(start, end - start);
    if (segment == "." || segment == "..") return true;
    start = end + 1;
  }
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);

  if (qn::IsValidPeerPath(text)) {
    Check(!text.empty() && text[0] == '/');
    Check(text.size() <= qn::kMaxPeerPathLength);
    Check(text.find('\0') == std::string::npos);
    Check(!HasDotSegment(text));
    const std::string root = "/srv/tree";
    const std::string joined = root + (text == "/" ? std::string() : text);
    Check(qn::PathIsAtOrBelow(root, joined));
    std::string normal = joined;
    Check(qn::NormalizePath(&normal));
    Check(qn::PathIsAtOrBelow(root, normal));
  }

  if (qn::IsValidUuid(text)) {
    Check(text.size() == 36);
    Check(text.find('/') == std::string::npos && text.find('.') == std::string::npos);
  }

  const std::string component = qn::SafePathComponent(text);
  Check(!component.empty() && component.size() <= qn::kMaxPeerNameLength);
  Check(component != "." && component != "..");
  Check(component.find('/') == std::string::npos && component.find('\0') == std::string::npos);

  std::string unix_path = text;
  if (qn::NormalizeUnixPath(&unix_path)) {
    Check(!HasDotSegment(unix_path));
    // A relative input never comes out absolute, nor the other way round.
    Check(qn::IsAbsolutePath(unix_path) == qn::IsAbsolutePath(text) || unix_path.empty());
    std::string again = unix_path;
    Check(qn::NormalizeUnixPath(&again) && again == unix_path);
  } else {
    Check(unix_path == text);
  }

  std::string windows_path = text;
  if (qn::NormalizeWindowsPath(&windows_path)) {
    Check(windows_path.find('\\') == std::string::npos);
  } else {
    Check(windows_path == text);
  }

  // Containment by whole segments: split the input into a folder and a path.
  const size_t cut = text.find('\n');
  if (cut != std::string::npos) {
    const std::string folder = text.substr(0, cut);
    const std::string path = text.substr(cut + 1);
    if (qn::PathIsAtOrBelow(folder, path)) {
      Check(!folder.empty() && !path.empty());
      std::string base = folder;
      while (base.size() > 1 && base.back() == '/') base.pop_back();
      if (base != "/") {
        Check(path.compare(0, base.size(), base) == 0);
        Check(path.size() == base.size() || path[base.size()] == '/');
      } else {
        Check(path[0] == '/');
      }
    }
  }
  return 0;
}
