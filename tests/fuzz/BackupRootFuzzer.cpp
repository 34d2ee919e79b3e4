// Where a peer may ask this device to keep a backup: the input is the
// backup root setting, a NUL byte, then the folder the peer names. A folder
// that is accepted is normalised and lies strictly below the backup root,
// whole segments compared byte for byte.
#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>

#include <string>

#include "kernel/platform/OsPath.h"
#include "kernel/utils/StringUtils.h"
#include "kernel/worker/DeviceRequestHandlers.h"

namespace {

void Check(bool condition) {
  if (!condition) abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  const size_t cut = text.find('\0');
  const std::string backup_root = cut == std::string::npos ? text : text.substr(0, cut);
  const std::string root = cut == std::string::npos ? std::string() : text.substr(cut + 1);

  std::string out;
  if (!qn::ConfineBackupRoot(backup_root, root, &out)) return 0;
  std::string base = backup_root;
  Check(qn::NormalizePath(&base));
  std::string again = out;
  Check(qn::NormalizePath(&again) && again == out);
  Check(out != base);
  Check(qn::PathIsAtOrBelow(base, out));
  Check(out.compare(0, base.size(), base) == 0);
  Check(base == "/" || out[base.size()] == '/');
  return 0;
}
