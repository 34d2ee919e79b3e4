// An ordered, owned list of operations that a provider applies in one
// transaction (ContentResolver::ApplyBatch).
#ifndef QN_DATABASE_OPERATION_LIST_H_
#define QN_DATABASE_OPERATION_LIST_H_

#include <memory>
#include <vector>

#include "kernel/database/ContentOperation.h"

namespace qn {

class OperationList {
 public:
  OperationList();
  // Deletes every operation.
  virtual ~OperationList();

  // Appends an operation made elsewhere; the list takes ownership.
  virtual void Add(ContentOperation* operation);
  // Appends an insert with |conflict| (InsertConflict); fill its values.
  virtual InsertOperation* NewInsert(const Uri& uri, int conflict);
  // Appends an update whose WHERE text is formatted from |format| (null:
  // every row); fill its values. Format only names and integers into it;
  // use NewUpdateWithSelection for text values.
  virtual UpdateOperation* NewUpdate(const Uri& uri, const char* format, ...)
      __attribute__((format(printf, 3, 4)));
  virtual DeleteOperation* NewDelete(const Uri& uri, const char* format, ...)
      __attribute__((format(printf, 3, 4)));
  // The same with a selection that carries bound arguments.
  virtual UpdateOperation* NewUpdateWithSelection(const Uri& uri, const Selection& selection);
  virtual DeleteOperation* NewDeleteWithSelection(const Uri& uri, const Selection& selection);
  virtual int GetCount() const;
  // Null when |index| is negative or not below the count.
  virtual ContentOperation* GetOperation(int index) const;
  // Deletes every operation.
  virtual void Clear();

 private:
  OperationList(const OperationList&) = delete;
  OperationList& operator=(const OperationList&) = delete;

  std::vector<std::unique_ptr<ContentOperation>> operations_;
};

}  // namespace qn

#endif  // QN_DATABASE_OPERATION_LIST_H_
