// Start and stop of the data store: the main, plain and tree databases and
// their providers in the process-wide resolver.
#ifndef QN_DATABASE_CONTENT_FRAMEWORK_H_
#define QN_DATABASE_CONTENT_FRAMEWORK_H_

#include <string>
#include <vector>

#include "kernel/utils/ErrorCode.h"

namespace qn {

// The database file names inside the database directory.
extern const char kMainDatabaseName[];   // "Mirabel.Secure.db"
extern const char kPlainDatabaseName[];  // "Mirabel.Plain.db"

// Opens the encrypted main database (with the password built from the
// stored database token; when none is stored, the first machine token, or
// the placeholder token when the list is empty, is stored first), the plain
// database and the database of every tree in the normal state, and
// registers their providers. PlainConfig must be initialised with the same
// home. ERR_SUCCESS; ERR_OS_IO when the directory cannot be made; ERR_CONTENT
// for the password or a provider that cannot be registered; a provider's own
// error (ERR_SQLITE) when a database cannot be opened. A failure at a tree
// leaves no provider registered.
err_t StartupContentFramework(const std::string& database_dir,
                              const std::vector<std::string>& machine_tokens);
// Removes every provider.
void ShutdownContentFramework();
// The directory given to the last StartupContentFramework.
std::string GetContentDirectory();

}  // namespace qn

#endif  // QN_DATABASE_CONTENT_FRAMEWORK_H_
