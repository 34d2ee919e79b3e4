/*
 * Empty cursor: the first MoveToNext is false, it is always after last, and every getter returns
 * false, zero or null, whatever column is asked for.
 */
#include "kernel/database/NullCursor.h"

namespace qn {

NullCursor::NullCursor() = default;
NullCursor::~NullCursor() = default;

bool NullCursor::MoveToNext() { return false; }
bool NullCursor::IsAfterLast() { return true; }
bool NullCursor::GetBool(int) { return false; }
int32_t NullCursor::GetInt(int) { return 0; }
int64_t NullCursor::GetInt64(int) { return 0; }
const char* NullCursor::GetString(int) { return nullptr; }
const void* NullCursor::GetBlob(int) { return nullptr; }
int32_t NullCursor::GetBlobSize(int) { return 0; }

}  // namespace qn
