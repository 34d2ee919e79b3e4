/*
 * Stores each put as an entry appended in call order. Texts and blobs either point at the caller's
 * buffer or, when copied, at a heap buffer made by Duplicate and marked owned. Clear, the
 * destructor and assignment free only the owned buffers, and copying gives each owned one a fresh
 * duplicate, so two instances never free the same buffer.
 */
#include "kernel/database/ContentValues.h"

#include <stdlib.h>
#include <string.h>

namespace qn {

namespace {

// A heap copy of |size| bytes with a NUL behind them, so that a copied text
// stays NUL-terminated.
void* Duplicate(const void* data, int size) {
  // One byte more than |size| for the NUL; a size of 0 still allocates one byte.
  char* copy = static_cast<char*>(malloc(static_cast<size_t>(size) + 1));
  if (size > 0) memcpy(copy, data, static_cast<size_t>(size));
  copy[size] = '\0';
  return copy;
}

}  // namespace

ContentValues::ContentValues() = default;

ContentValues::ContentValues(int capacity) {
  if (capacity > 0) entries_.reserve(static_cast<size_t>(capacity));
}

ContentValues::ContentValues(const ContentValues& other) { CopyFrom(other); }

ContentValues& ContentValues::operator=(const ContentValues& other) {
  // Self-assignment is skipped: Clear would free the very buffers CopyFrom is about to duplicate.
  if (this != &other) {
    Clear();
    CopyFrom(other);
  }
  return *this;
}

ContentValues::~ContentValues() { Clear(); }

void ContentValues::CopyFrom(const ContentValues& other) {
  entries_.reserve(other.entries_.size());
  for (const Entry& entry : other.entries_) {
    Entry copy = entry;
    // Referenced entries keep the caller's pointer; owned ones get their own buffer, else both
    // instances would free the same one.
    if (entry.owned) copy.data = Duplicate(entry.data, entry.size);
    entries_.push_back(copy);
  }
}

void ContentValues::Clear() {
  for (Entry& entry : entries_) {
    if (entry.owned) free(const_cast<void*>(entry.data));
  }
  entries_.clear();
}

void ContentValues::PutBool(const char* key, bool value) { PutInt(key, value ? 1 : 0); }

void ContentValues::PutInt(const char* key, int32_t value) {
  entries_.push_back(Entry{key, kInt, value, nullptr, 0, false});
}

void ContentValues::PutInt64(const char* key, int64_t value) {
  entries_.push_back(Entry{key, kInt64, value, nullptr, 0, false});
}

void ContentValues::PutString(const char* key, const char* value, bool copy) {
  if (value == nullptr) {
    // A null text is kept as a null, unowned pointer of size 0.
    entries_.push_back(Entry{key, kString, 0, nullptr, 0, false});
    return;
  }
  PutData(key, kString, value, static_cast<int>(strlen(value)), copy);
}

void ContentValues::PutString(const char* key, const std::string& value, bool copy) {
  PutData(key, kString, value.c_str(), static_cast<int>(value.size()), copy);
}

void ContentValues::PutBlob(const char* key, const void* data, int size, bool copy) {
  // A negative size counts as 0, so (ptr, -3) stores an empty blob.
  if (size < 0) size = 0;
  if (data == nullptr || size == 0) {
    // An empty blob: point at an owned empty buffer so that it is never NULL.
    PutData(key, kBlob, "", 0, true);
    return;
  }
  PutData(key, kBlob, data, size, copy);
}

void ContentValues::PutData(const char* key, int kind, const void* data, int size, bool copy) {
  Entry entry{key, kind, 0, data, size, copy};
  // The entry then points at the duplicate, and its owned flag, taken from |copy|, makes Clear
  // free it.
  if (copy) entry.data = Duplicate(data, size);
  entries_.push_back(entry);
}

}  // namespace qn
