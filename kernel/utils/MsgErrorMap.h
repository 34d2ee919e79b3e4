// How kernel error codes travel in error replies between kernels.
#ifndef QN_UTILS_MSG_ERROR_MAP_H_
#define QN_UTILS_MSG_ERROR_MAP_H_

#include "kernel.pb.h"
#include "kernel/utils/ErrorCode.h"

namespace qn {

// The wire code of a kernel error; QE_GENERAL for every error without one
// (success included).
MsgErrorCode ErrToMsgErrorCode(err_t error);
// The kernel error of a wire code; ERR_GENERAL for QE_GENERAL,
// QE_NESTED_TREE and every undeclared value.
err_t MsgErrorCodeToErr(int code);

}  // namespace qn

#endif  // QN_UTILS_MSG_ERROR_MAP_H_
