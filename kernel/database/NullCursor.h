// A cursor over nothing.
#ifndef QN_DATABASE_NULL_CURSOR_H_
#define QN_DATABASE_NULL_CURSOR_H_

#include "kernel/database/ICursor2.h"

namespace qn {

// What a query on an authority without a provider returns.
class NullCursor : public ICursor2 {
 public:
  NullCursor();
  ~NullCursor() override;

  bool MoveToNext() override;
  bool IsAfterLast() override;
  bool GetBool(int column) override;
  int32_t GetInt(int column) override;
  int64_t GetInt64(int column) override;
  const char* GetString(int column) override;
  const void* GetBlob(int column) override;
  int32_t GetBlobSize(int column) override;
};

}  // namespace qn

#endif  // QN_DATABASE_NULL_CURSOR_H_
