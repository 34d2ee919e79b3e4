/*
 * Both directions of the mapping are driven by one table of pairs, scanned linearly with the first
 * match winning. A listed error therefore travels to its wire code and comes back as itself. Any
 * error or code missing from the table falls back to QE_GENERAL or ERR_GENERAL.
 */
#include "kernel/utils/MsgErrorMap.h"

namespace qn {

namespace {

struct ErrorPair {
  err_t error;
  MsgErrorCode code;
};

constexpr ErrorPair kErrorPairs[] = {
    {ERR_TREE_EXIST, QE_TREE_EXIST},
    {ERR_TREE_NOENT, QE_TREE_NOENT},
    {ERR_SYNCDIR_MISMATCH, QE_SYNCDIR_MISMATCH},
    {ERR_OS_IO, QE_FILESYSTEM},
    {ERR_INVALID_MSG, QE_BAD_MSG},
    {ERR_PERMISSION_DENY, QE_PERMISSION_DENY},
    {ERR_ADDR_IN_USE, QE_ADDRINUSE},
    {ERR_FILE_NOENT, QE_FILE_NOENT},
    {ERR_VERSION_INCOMPATIBLE, QE_VERSION_INCOMPATIBLE},
    {ERR_NOT_DIR, QE_NOT_DIR},
};

}  // namespace

MsgErrorCode ErrToMsgErrorCode(err_t error) {
  for (const ErrorPair& pair : kErrorPairs) {
    if (pair.error == error) return pair.code;
  }
  return QE_GENERAL;
}

// The parameter is an int, so a raw value from a received reply can be looked up without first
// converting it to MsgErrorCode.
err_t MsgErrorCodeToErr(int code) {
  for (const ErrorPair& pair : kErrorPairs) {
    if (pair.code == code) return pair.error;
  }
  return ERR_GENERAL;
}

}  // namespace qn
