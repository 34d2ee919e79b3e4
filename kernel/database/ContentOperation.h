// One insert, update or delete of a batch.
#ifndef QN_DATABASE_CONTENT_OPERATION_H_
#define QN_DATABASE_CONTENT_OPERATION_H_

#include <memory>

#include "kernel/database/ContentValues.h"
#include "kernel/database/OperationCondition.h"
#include "kernel/database/Selection.h"
#include "kernel/database/Uri.h"

namespace qn {

class ContentOperation {
 public:
  enum Type { kInsert = 0, kUpdate = 1, kDelete = 2 };

  virtual ~ContentOperation();
  // The values of an insert or update; null for a delete.
  virtual ContentValues* GetContentValues();
  // The selection of an update or delete; null for an insert.
  virtual Selection* GetSelection();
  virtual int GetType() const;
  virtual Uri& GetUri();

  // Each replaces the condition or post-process set before.
  void SetCondition(std::unique_ptr<OperationCondition> condition);
  // For a condition that is the object building the batch (a sync or scan
  // task evaluating its own operations): the caller keeps it alive until the
  // batch has run.
  void SetBorrowedCondition(OperationCondition* condition);
  void SetPostProcess(std::unique_ptr<OperationPostProcess> post_process);
  OperationCondition* GetCondition() const { return condition_; }
  OperationPostProcess* GetPostProcess() const { return post_process_.get(); }

 protected:
  ContentOperation(const Uri& uri, int type);

 private:
  ContentOperation(const ContentOperation&) = delete;
  ContentOperation& operator=(const ContentOperation&) = delete;

  Uri uri_;
  int type_;
  std::unique_ptr<OperationCondition> owned_condition_;  // null when borrowed
  OperationCondition* condition_ = nullptr;
  std::unique_ptr<OperationPostProcess> post_process_;
};

// Conflict policies of an insert.
enum InsertConflict {
  kConflictNone = 0,     // plain INSERT
  kConflictIgnore = 1,   // INSERT OR IGNORE: an existing row stays
  kConflictReplace = 2,  // INSERT OR REPLACE
};

class InsertOperation : public ContentOperation {
 public:
  InsertOperation(const Uri& uri, int conflict);
  ~InsertOperation() override;
  ContentValues* GetContentValues() override;
  int GetConflict() const { return conflict_; }

 private:
  ContentValues values_;
  int conflict_;
};

class UpdateOperation : public ContentOperation {
 public:
  UpdateOperation(const Uri& uri, const Selection& selection);
  ~UpdateOperation() override;
  ContentValues* GetContentValues() override;
  Selection* GetSelection() override;

 private:
  ContentValues values_;
  Selection selection_;
};

class DeleteOperation : public ContentOperation {
 public:
  DeleteOperation(const Uri& uri, const Selection& selection);
  ~DeleteOperation() override;
  Selection* GetSelection() override;

 private:
  Selection selection_;
};

}  // namespace qn

#endif  // QN_DATABASE_CONTENT_OPERATION_H_
