/*
 * Owns batch operations in the order they are added. Each New... call appends one operation and
 * returns it, so the caller can fill its values before the batch runs. The returned pointer stays
 * valid until Clear or destruction, because the vector holds owning pointers and growing it does
 * not move the operations.
 */
#include "kernel/database/OperationList.h"

#include <stdarg.h>

#include <memory>

namespace qn {

OperationList::OperationList() = default;

OperationList::~OperationList() { Clear(); }

void OperationList::Add(ContentOperation* operation) {
  if (operation != nullptr) operations_.emplace_back(operation);
}

InsertOperation* OperationList::NewInsert(const Uri& uri, int conflict) {
  operations_.push_back(std::make_unique<InsertOperation>(uri, conflict));
  // The cast is sound because the element just pushed was made as this type.
  return static_cast<InsertOperation*>(operations_.back().get());
}

UpdateOperation* OperationList::NewUpdate(const Uri& uri, const char* format, ...) {
  Selection selection;
  va_list args;
  va_start(args, format);
  // The arguments are consumed within this call, between va_start and va_end; NewDelete does the
  // same.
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
  operations_.push_back(std::make_unique<UpdateOperation>(uri, selection));
  return static_cast<UpdateOperation*>(operations_.back().get());
}

DeleteOperation* OperationList::NewDeleteWithSelection(const Uri& uri,
                                                       const Selection& selection) {
  operations_.push_back(std::make_unique<DeleteOperation>(uri, selection));
  return static_cast<DeleteOperation*>(operations_.back().get());
}

int OperationList::GetCount() const { return static_cast<int>(operations_.size()); }

ContentOperation* OperationList::GetOperation(int index) const {
  // Out-of-range indexes give null, including -1 from GetCount() - 1 on an empty list.
  if (index < 0 || index >= GetCount()) return nullptr;
  return operations_[static_cast<size_t>(index)].get();
}

void OperationList::Clear() { operations_.clear(); }

}  // namespace qn
