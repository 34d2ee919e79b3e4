/*
 * Implements the three batch operations: each subclass fixes its type through the base constructor
 * and holds its values or selection by value, while the base keeps the URI, an optional condition
 * that is owned or borrowed, and an owned post-process.
 */
#include "kernel/database/ContentOperation.h"

#include <utility>

namespace qn {

ContentOperation::ContentOperation(const Uri& uri, int type) : uri_(uri), type_(type) {}

ContentOperation::~ContentOperation() = default;

ContentValues* ContentOperation::GetContentValues() { return nullptr; }
Selection* ContentOperation::GetSelection() { return nullptr; }
int ContentOperation::GetType() const { return type_; }
Uri& ContentOperation::GetUri() { return uri_; }

// condition_ always points at the active condition, and owned_condition_ only keeps an owned one
// alive; setting either kind therefore frees any owned condition set before.
void ContentOperation::SetCondition(std::unique_ptr<OperationCondition> condition) {
  owned_condition_ = std::move(condition);
  condition_ = owned_condition_.get();
}

void ContentOperation::SetBorrowedCondition(OperationCondition* condition) {
  owned_condition_.reset();
  condition_ = condition;
}

void ContentOperation::SetPostProcess(std::unique_ptr<OperationPostProcess> post_process) {
  post_process_ = std::move(post_process);
}

InsertOperation::InsertOperation(const Uri& uri, int conflict)
    : ContentOperation(uri, kInsert), conflict_(conflict) {}
InsertOperation::~InsertOperation() = default;
ContentValues* InsertOperation::GetContentValues() { return &values_; }

// The selection is copied into the member, so the caller's object need not outlive the operation.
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
