// Typed column values for an insert or an update, and bound arguments.
#ifndef QN_DATABASE_CONTENT_VALUES_H_
#define QN_DATABASE_CONTENT_VALUES_H_

#include <stdint.h>

#include <string>
#include <vector>

namespace qn {

// An ordered list of (key, kind, value) entries. Keys are not copied: callers
// pass names that live as long as the values (in practice literals). Putting
// a key twice appends a second entry; statements need distinct keys. A text
// or blob is either referenced (the caller's buffer must outlive the values)
// or copied into a buffer that the values own.
class ContentValues {
 public:
  enum Kind {
    kInt = 0,     // 32-bit integer; also a boolean stored as 1 or 0
    kInt64 = 1,   // 64-bit integer
    kString = 2,  // NUL-terminated UTF-8; a null text is stored as NULL
    kBlob = 3,    // bytes and their count
  };

  ContentValues();
  explicit ContentValues(int capacity);
  // Copies duplicate the owned texts and blobs; referenced ones stay
  // references to the same buffers.
  ContentValues(const ContentValues& other);
  ContentValues& operator=(const ContentValues& other);
  virtual ~ContentValues();

  void PutBool(const char* key, bool value);
  void PutInt(const char* key, int32_t value);
  void PutInt64(const char* key, int64_t value);
  void PutString(const char* key, const char* value, bool copy);
  // The string's characters, copied or referenced (then |value| must
  // outlive the values).
  void PutString(const char* key, const std::string& value, bool copy);
  // A null blob of size 0 stores an empty blob, not NULL.
  void PutBlob(const char* key, const void* data, int size, bool copy);

  int GetCount() const { return static_cast<int>(entries_.size()); }
  const char* GetKey(int index) const { return entries_[index].key; }
  int GetKind(int index) const { return entries_[index].kind; }
  int32_t GetInt(int index) const { return static_cast<int32_t>(entries_[index].number); }
  int64_t GetInt64(int index) const { return entries_[index].number; }
  const char* GetString(int index) const {
    return static_cast<const char*>(entries_[index].data);
  }
  const void* GetBlob(int index) const { return entries_[index].data; }
  int GetBlobSize(int index) const { return entries_[index].size; }
  void Clear();

 private:
  struct Entry {
    const char* key;
    int kind;
    int64_t number;
    const void* data;
    int size;
    bool owned;
  };

  void PutData(const char* key, int kind, const void* data, int size, bool copy);
  void CopyFrom(const ContentValues& other);

  std::vector<Entry> entries_;
};

}  // namespace qn

#endif  // QN_DATABASE_CONTENT_VALUES_H_
