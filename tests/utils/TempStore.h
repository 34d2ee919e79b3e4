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
#include "platform/TempDir.h"

namespace qn {

class TempStore {
 public:
  TempStore() : dir_(temp_.path()) {
    if (dir_.empty()) {
      ADD_FAILURE() << "mkdtemp";
      return;
    }
    Add(new ContentProvider(), dir_ + "/Mirabel.Secure.db", "store-test-key");
    Add(new HistoryProvider(), dir_ + "/Mirabel.Plain.db", nullptr);
  }

  ~TempStore() {
    for (const std::string& authority : authorities_) {
      GetContentResolver()->DelProvider(authority, true);
    }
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

  test::TempDir temp_;  // removed after the providers are gone
  std::string dir_;
  std::vector<std::string> authorities_;
};

}  // namespace qn

#endif  // QN_TESTS_UTILS_TEMP_STORE_H_
