// The small key/value store in the plain database's Misc table, and the
// password of the encrypted main database built from the token kept there.
#ifndef QN_DATABASE_PLAIN_CONFIG_H_
#define QN_DATABASE_PLAIN_CONFIG_H_

#include <string>

#include "kernel/utils/ErrorCode.h"

namespace qn {

// One process-wide store with an in-memory cache in front of the file.
// Reads are served from the cache; a key that is not cached and every store
// open a short-lived connection of their own to the plain database.
class PlainConfig {
 public:
  // The main database's password is this prefix followed by the stored
  // database token; both are settings that the host may change before the
  // data store starts.
  static const char kDefaultDatabasePasswordPrefix[];  // 17 characters
  // The machine token used when the host passes none.
  static const char kDefaultPlaceholderMachineToken[];  // 8 characters
  // The Misc key of the database token.
  static const char kDatabaseTokenKey[];

  static void SetDatabasePasswordPrefix(const std::string& prefix);
  static std::string GetDatabasePasswordPrefix();
  static void SetPlaceholderMachineToken(const std::string& token);
  static std::string GetPlaceholderMachineToken();

  static bool IsInitialized();
  // Creates |home_dir| and its "Database" directory when missing (both
  // 0700), remembers the database directory and loads the Misc table.
  // ERR_SUCCESS; ERR_GENERAL when a directory cannot be made or on a second
  // call; ERR_BAD_PATH when a path cannot be formed. The flag is set even when
  // it then fails.
  static err_t Initialize(const std::string& home_dir);
  // ERR_SUCCESS and |value|; ERR_CONTENT when the key is stored nowhere;
  // ERR_SQLITE when the file could not be read (then nothing can be said about
  // the key); ERR_BAD_PATH when the store has no directory.
  static err_t GetValue(const std::string& key, std::string* value);
  // Stores (insert or replace) and caches the pair. ERR_SUCCESS, ERR_BAD_PATH
  // or ERR_CONTENT.
  static err_t SetValue(const std::string& key, const std::string& value);
  // Forgets the directory and the cache and clears the flag, as at process
  // start. The kernel never calls it.
  static void Reset();

 private:
  PlainConfig() = delete;
};

// ERR_SUCCESS and prefix + token; otherwise |password| is emptied and the error
// of the token's read is returned: ERR_CONTENT when no token is stored, another
// code when it could not be read.
err_t GetDatabasePassword(std::string* password);
// Stores |token| as the database token.
err_t SetDatabaseToken(const std::string& token);

}  // namespace qn

#endif  // QN_DATABASE_PLAIN_CONFIG_H_
