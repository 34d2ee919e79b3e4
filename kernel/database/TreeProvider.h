// The provider of one tree's database: its File table.
#ifndef QN_DATABASE_TREE_PROVIDER_H_
#define QN_DATABASE_TREE_PROVIDER_H_

#include <string>

#include "kernel/database/ContentProvider.h"

namespace qn {

class TreeProvider : public ContentProvider {
 public:
  explicit TreeProvider(const std::string& tree_uuid);
  ~TreeProvider() override;

  // |directory| joined with "<uuid>.db", always without a key. ERR_CONTENT when
  // the Version table cannot be made, else as ContentProvider::OnCreate.
  err_t OnCreate(const char* directory, const char* key) override;
  // "TreeProvider/<uuid>".
  const char* GetAuthority() const override;
  // "File" for every URI.
  const char* GetTable(const Uri& uri) override;
  bool CreateTables() override;
  bool Upgrade(int old_version) override;

  const std::string& GetUuid() const { return uuid_; }

 private:
  std::string uuid_;
  std::string authority_;
};

}  // namespace qn

#endif  // QN_DATABASE_TREE_PROVIDER_H_
