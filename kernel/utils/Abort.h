// The process-wide abort flag that every long-running kernel loop polls.
#ifndef QN_UTILS_ABORT_H_
#define QN_UTILS_ABORT_H_

namespace qn {

// Sets the abort flag; every polling loop gives up at its next poll.
void AbortAll();
// The abort flag.
bool IsAborted();
// Clears the flag. Only the abort registry's start (AbortInit) and tests call
// it, while no loop runs.
void ClearAbortFlag();

}  // namespace qn

#endif  // QN_UTILS_ABORT_H_
