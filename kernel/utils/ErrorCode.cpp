/*
 * Maps numeric error codes to fixed English texts through one array indexed by code, with a guard
 * for codes outside the array or in its unassigned gap.
 */
#include "kernel/utils/ErrorCode.h"

namespace qn {

namespace {

// Indexed by code; null where no code is assigned (71 to 77).
const char* const kErrorTexts[] = {
    "Success",
    "Kernel have not startup",
    "General error",
    "Read config fail",
    "Existing Device",
    "Nonexistent Device",
    "Existing Sync",
    "Nonexistent Sync",
    "Existing Tree",
    "Nonexistent Tree",
    "Nested Tree",
    "Nonexistent Directory",
    "Existing Favourite",
    "Nonexistent Favourite",
    "Existing SyncList",
    "Nonexistent SyncList",
    "SyncDir mismatch",
    "Zmq error",
    "Receive message timeout",
    "New fail",
    "Encrypt or decrypt fail",
    "Bad path",
    "OS IO error",
    "Os Socket error",
    "Os Thread error",
    "Os Timer error",
    "Os Event error",
    "Invalid Message",
    "Permission Deny",
    "Content handle error",
    "Sqlite error",
    "Address already in use",
    "Invalid port",
    "Invalid SyncBlob",
    "Invalid uuid",
    "Untrusted",
    "Monitor handle fail",
    "SyncList handle fail",
    "Invalid Method",
    "LibEvent Error",
    "Task abort due to cancel",
    "Put task fail",
    "Tar error",
    "Refused",
    "Get tmp dir fail",
    "Get tree root fail",
    "Invalid format",
    "SSL error",
    "Get certificate fail",
    "Get private key fail",
    "Private key fail",
    "Get CA fail",
    "Invalid Tree ID",
    "Http return error",
    "The limit on the total number of startup discover  has been reached",
    "Nonexistent Discover ID",
    "Nonexistent Download task ID",
    "File Noent",
    "Version Incompatible",
    "Invalid path",
    "Not a directory",
    "Backup dst exists",
    "Backup src exists",
    "ShareSync Noent",
    "ShareSync is disconnected",
    "Not sync creator",
    "Is sync creator",
    "Sync already has creator",
    "Download file is too large to store in download cache directory",
    "Again",
    "File Exists",
    nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
    "Tree root moved.",
    "Calc sha1 fail, file may have been exclusively opened by another process.",
};

// The count comes from the array itself, so the bounds check follows any added text.
constexpr int kErrorTextCount = static_cast<int>(sizeof(kErrorTexts) / sizeof(kErrorTexts[0]));
// The assertion forces an update here whenever texts are added or removed, which keeps each text
// at its code; 70 is "File Exists" and 78 is "Tree root moved.".
static_assert(kErrorTextCount == 80, "error codes run from 0 to 79");

}  // namespace

const char* ErrorText(int code) {
  // Negative codes, codes from 80 up and the gap from 71 to 77 all give "Unknown error". For
  // example, ErrorText(72) and ErrorText(-1) return it, while ErrorText(79) returns the SHA-1
  // text.
  if (code < 0 || code >= kErrorTextCount || kErrorTexts[code] == nullptr) {
    return "Unknown error";
  }
  // The texts are string literals, so the returned pointer stays valid for the whole run and must
  // not be freed.
  return kErrorTexts[code];
}

}  // namespace qn
