// The WHERE clause of a query, an update or a delete, with bound arguments.
#ifndef QN_DATABASE_SELECTION_H_
#define QN_DATABASE_SELECTION_H_

#include <stdarg.h>
#include <stdint.h>

#include <string>

#include "kernel/database/ContentValues.h"

namespace qn {

// A WHERE text and the values bound to its "?" placeholders, in order.
// The text is SQL: format into it only column names, integers and
// constants; every text value from elsewhere goes in as a bound argument:
//   Selection sel("%s = ? AND %s = %d", "path", "status", 1);
//   sel.BindString(path);
class Selection {
 public:
  Selection();
  // The WHERE text formatted printf-style; an empty result means no WHERE.
  explicit Selection(const char* format, ...) __attribute__((format(printf, 2, 3)));
  Selection(const Selection& other) = default;
  Selection& operator=(const Selection& other) = default;
  ~Selection();

  // Replaces the WHERE text (a null format empties it). Keeps the arguments.
  void SetWhere(const char* format, va_list args) __attribute__((format(printf, 2, 0)));
  // Replaces the WHERE text with |where| as it stands.
  void SetWhereText(const std::string& where);

  // Appends the value of the next "?" placeholder (always copied).
  Selection& BindString(const std::string& value);
  Selection& BindInt(int32_t value);
  Selection& BindInt64(int64_t value);
  Selection& BindBlob(const void* data, int size);

  // The WHERE text, or null when it is empty.
  const char* GetWhere() const { return where_.empty() ? nullptr : where_.c_str(); }
  // The bound arguments in placeholder order (keys are not used).
  const ContentValues& GetArgs() const { return args_; }
  int GetArgCount() const { return args_.GetCount(); }

 private:
  std::string where_;
  ContentValues args_;
};

}  // namespace qn

#endif  // QN_DATABASE_SELECTION_H_
