/*
 * Holds a printf-formatted WHERE text and appends each bound value under the same "?" key, in the
 * order of the placeholders. Binding never touches the text, and replacing the text keeps the
 * bound values.
 */
#include "kernel/database/Selection.h"

#include "kernel/utils/StringUtils.h"

namespace qn {

namespace {
const char kArgKey[] = "?";
}  // namespace

Selection::Selection() = default;

Selection::Selection(const char* format, ...) {
  va_list args;
  va_start(args, format);
  SetWhere(format, args);
  va_end(args);
}

Selection::~Selection() = default;

// A null format empties the text; the constructor starts and ends the va_list around this call.
void Selection::SetWhere(const char* format, va_list args) {
  if (format == nullptr) {
    where_.clear();
    return;
  }
  StringFormat(&where_, format, args);
}

void Selection::SetWhereText(const std::string& where) { where_ = where; }

Selection& Selection::BindString(const std::string& value) {
  args_.PutString(kArgKey, value, true);
  return *this;
}

Selection& Selection::BindInt(int32_t value) {
  args_.PutInt(kArgKey, value);
  return *this;
}

Selection& Selection::BindInt64(int64_t value) {
  args_.PutInt64(kArgKey, value);
  return *this;
}

Selection& Selection::BindBlob(const void* data, int size) {
  args_.PutBlob(kArgKey, data, size, true);
  return *this;
}

}  // namespace qn
