#include "kernel/database/OperationList.h"

#include <stdarg.h>

namespace qn {

OperationList::OperationList() = default;

OperationList::~OperationList() { Clear(); }

void OperationList::Add(ContentOperation* operation) {
  if (operation != nullptr) operations_.push_back(operation);
}

InsertOperation* OperationList::NewInsert(const Uri& uri, int conflict) {
  InsertOperation* operation = new InsertOperation(uri, conflict);
  operations_.push_back(operation);
  return operation;
}

UpdateOperation* OperationList::NewUpdate(const Uri& uri, const char* format, ...) {
  Selection selection;
  va_list args;
  va_start(args, format);
  selection.SetWhere(format, args);
  va_end(args);
  return NewUpdateWithSelection(uri, selection);
}

DeleteOperation* OperationList::NewDelete(const Uri& uri, const char* format, ...) {
  Selection selection;
  va_list args;
  va_start(args, format);
  selection.SetWhere(format, args);
  va_end(args);
  return NewDeleteWithSelection(uri, selection);
}

UpdateOperation* OperationList::NewUpdateWithSelection(const Uri& uri,
                                                       const Selection& selection) {
  UpdateOperation* operation = new UpdateOperation(uri, selection);
  operations_.push_back(operation);
  return operation;
}

DeleteOperation* OperationList::NewDeleteWithSelection(const Uri& uri,
                                                       const Selection& selection) {
  DeleteOperation* operation = new DeleteOperation(uri, selection);
  operations_.push_back(operation);
  return operation;
}

int OperationList::GetCount() const { return static_cast<int>(operations_.size()); }

ContentOperation* OperationList::GetOperation(int index) const {
  if (index < 0 || index >= GetCount()) return nullptr;
  return operations_[static_cast<size_t>(index)];
}

void OperationList::Clear() {
  for (ContentOperation* operation : operations_) delete operation;
  operations_.clear();
}

}  // namespace qn
