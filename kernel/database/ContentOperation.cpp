#include "kernel/database/ContentOperation.h"

namespace qn {

ContentOperation::ContentOperation(const Uri& uri, int type) : uri_(uri), type_(type) {}

ContentOperation::~ContentOperation() {
  if (own_condition_) delete condition_;
  if (own_post_process_) delete post_process_;
}

ContentValues* ContentOperation::GetContentValues() { return nullptr; }
Selection* ContentOperation::GetSelection() { return nullptr; }
int ContentOperation::GetType() const { return type_; }
Uri& ContentOperation::GetUri() { return uri_; }

void ContentOperation::SetCondition(OperationCondition* condition, bool owned) {
  condition_ = condition;
  own_condition_ = owned;
}

void ContentOperation::SetPostProcess(OperationPostProcess* post_process, bool owned) {
  post_process_ = post_process;
  own_post_process_ = owned;
}

InsertOperation::InsertOperation(const Uri& uri, int conflict)
    : ContentOperation(uri, kInsert), conflict_(conflict) {}
InsertOperation::~InsertOperation() = default;
ContentValues* InsertOperation::GetContentValues() { return &values_; }

UpdateOperation::UpdateOperation(const Uri& uri, const Selection& selection)
    : ContentOperation(uri, kUpdate), selection_(selection) {}
UpdateOperation::~UpdateOperation() = default;
ContentValues* UpdateOperation::GetContentValues() { return &values_; }
Selection* UpdateOperation::GetSelection() { return &selection_; }

DeleteOperation::DeleteOperation(const Uri& uri, const Selection& selection)
    : ContentOperation(uri, kDelete), selection_(selection) {}
DeleteOperation::~DeleteOperation() = default;
Selection* DeleteOperation::GetSelection() { return &selection_; }

}  // namespace qn
