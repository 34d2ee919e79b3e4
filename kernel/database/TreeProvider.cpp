/*
 * Opens one tree's own database file, named by its uuid, and creates or upgrades its tables
 * through the base provider's open-and-migrate path.
 */
#include "kernel/database/TreeProvider.h"

#include <iterator>

#include "kernel/database/ContentUris.h"
#include "kernel/platform/OsPath.h"

namespace qn {

TreeProvider::TreeProvider(const std::string& tree_uuid)
    : uuid_(tree_uuid), authority_(GenTreeProviderAuthority(tree_uuid)) {}

TreeProvider::~TreeProvider() = default;

err_t TreeProvider::OnCreate(const char* directory, const char* /*key*/) {
  // A null directory counts as empty; the key argument is ignored and nullptr goes on, so the file
  // is never encrypted.
  path_ = directory != nullptr ? directory : "";
  std::string file = path_;
  OsPathAppend(&file, uuid_ + ".db");
  return OpenAndPrepare(file, nullptr, ERR_CONTENT, "Create Version table fail");
}

const char* TreeProvider::GetAuthority() const { return authority_.c_str(); }

const char* TreeProvider::GetTable(const Uri& /*uri*/) { return "File"; }

bool TreeProvider::CreateTables() {
  return db_.ExecBatch(kTreeCreateSqls, static_cast<int>(std::size(kTreeCreateSqls))) ==
         ERR_SUCCESS;
}

bool TreeProvider::Upgrade(int old_version) {
  // Any schema older than version 9 runs the single step kTreeStep1 straight to kDatabaseVersion;
  // version 9 and later need nothing.
  if (old_version < 9) {
    return RunMigrationStep(nullptr, kTreeStep1, static_cast<int>(std::size(kTreeStep1)), nullptr,
                            kDatabaseVersion);
  }
  return true;
}

}  // namespace qn
