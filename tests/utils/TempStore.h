// A main, a plain and any number of tree databases in a temporary directory,
// registered with the process's content resolver for the life of the object.
#ifndef QN_TESTS_UTILS_TEMP_STORE_H_
#define QN_TESTS_UTILS_TEMP_STORE_H_

#include <stdlib.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kernel/database/ContentProvider.h"
#include "kernel/database/ContentResolver.h"
#include "kernel/database/HistoryProvider.h"
#include "kernel/database/TreeProvider.h"
#include "kernel/platform/OsFileSystem.h"

namespace qn {

class TempStore {
 public:
  TempStore() {
    char templ[] = "/tmp/qn-store-XXXXXX";
    if (mkdtemp(templ) == nullptr) {
      ADD_FAILURE() << "mkdtemp";
      return;
    }
    dir_ = templ;
    Add(new ContentProvider(), dir_ + "/Mirabel.Secure.db", "store-test-key");
    Add(new HistoryProvider(), dir_ + "/Mirabel.Plain.db", nullptr);
  }

  ~TempStore() {
    for (const std::string& authority : authorities_) {
      GetContentResolver()->DelProvider(authority, true);
    }
    OsDeleteDirectories(dir_, true);
  }

  // A tree database takes the directory; it names its file itself.
  void AddTree(const std::string& uuid) { Add(new TreeProvider(uuid), dir_, nullptr); }

  const std::string& dir() const { return dir_; }

 private:
  void Add(ContentProvider* provider, const std::string& path, const char* key) {
    if (provider->OnCreate(path.c_str(), key) != 0 ||
        !GetContentResolver()->AddProvider(provider)) {
      ADD_FAILURE() << "cannot open provider " << provider->GetAuthority();
      delete provider;
      return;
    }
    authorities_.push_back(provider->GetAuthority());
  }

  std::string dir_;
  std::vector<std::string> authorities_;
};

}  // namespace qn

#endif  // QN_TESTS_UTILS_TEMP_STORE_H_
