// Conditions and post-processes that an operation of a batch may carry.
#ifndef QN_DATABASE_OPERATION_CONDITION_H_
#define QN_DATABASE_OPERATION_CONDITION_H_

namespace qn {

class ContentOperation;

// Asked when the batch reaches the operation, inside its transaction and
// under the connection's mutex; false skips the operation. It may change the
// operation's values and may use the same provider on the same thread.
class OperationCondition {
 public:
  virtual ~OperationCondition() = default;
  virtual bool Evaluate(ContentOperation* operation) = 0;
};

// Run right after its operation (whether or not the statement succeeded).
class OperationPostProcess {
 public:
  virtual ~OperationPostProcess() = default;
  virtual void PostProcess() = 0;
};

}  // namespace qn

#endif  // QN_DATABASE_OPERATION_CONDITION_H_
