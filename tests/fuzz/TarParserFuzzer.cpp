// A "PUT tar" body as a peer sends it, written into a receiving folder. The
// parser may refuse entries or the stream, but never writes outside the
// folder: after each input the folder's parent holds nothing else.
#include <dirent.h>
#include <event2/buffer.h>
#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>

#include <algorithm>
#include <string>

#include "kernel/libevent/TarParser.h"
#include "kernel/platform/OsFileSystem.h"

namespace {

class FolderSource : public qn::ITarParserDataSource {
 public:
  explicit FolderSource(std::string root) : root_(std::move(root)) {}
  std::string GetDataPath(const std::string& entry_path) override { return root_ + entry_path; }
  std::string GetDataRoot() override { return root_; }
  std::string GetAlias(const std::string&) override { return std::string(); }

 private:
  std::string root_;
};

struct Folders {
  Folders() {
    char pattern[] = "/tmp/mirabel-fuzz-tar-XXXXXX";
    if (mkdtemp(pattern) == nullptr) abort();
    base = pattern;
    root = base + "/in";
    if (qn::OsCreateDirectory(root, false) != 0) abort();
  }
  ~Folders() { qn::OsDeleteDirectories(base, true); }
  std::string base;
  std::string root;
};

// The names in |dir| besides "." and "..".
int CountEntries(const std::string& dir) {
  DIR* handle = opendir(dir.c_str());
  if (handle == nullptr) abort();
  int count = 0;
  while (dirent* entry = readdir(handle)) {
    const std::string name = entry->d_name;
    if (name != "." && name != "..") ++count;
  }
  closedir(handle);
  return count;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Folders folders;
  if (size == 0) return 0;
  // The first byte picks the piece size: whole input, or 1 to 255 bytes.
  const size_t piece = data[0] == 0 ? size : data[0];
  ++data;
  --size;
  {
    FolderSource source(folders.root);
    qn::TarParser parser(&source, nullptr);
    evbuffer* input = evbuffer_new();
    if (input == nullptr) abort();
    qn::err_t result = qn::ERR_AGAIN;
    for (size_t fed = 0; fed < size && result == qn::ERR_AGAIN; fed += piece) {
      evbuffer_add(input, data + fed, std::min(piece, size - fed));
      result = parser.ParseBuffer(input);
    }
    // Any outcome is allowed; what was written is checked below.
    if (result == qn::ERR_AGAIN) (void)parser.FinishBuffer(input);
    evbuffer_free(input);
  }
  // Only the receiving folder stands beside it; then it is emptied again.
  if (CountEntries(folders.base) != 1) abort();
  if (qn::OsDeleteDirectories(folders.root, false) != 0) abort();
  return 0;
}
