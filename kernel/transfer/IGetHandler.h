// The receiver of the files that a pull brings in: called once per file
// that arrived whole, in stream order, on the main event loop.
#ifndef QN_TRANSFER_I_GET_HANDLER_H_
#define QN_TRANSFER_I_GET_HANDLER_H_

#include <string>

namespace qn {

class IGetHandler {
 public:
  virtual ~IGetHandler() = default;
  // |path| is the file's tree-relative path, |sha1| the hex digest of the
  // data as received.
  virtual void OnHandleFile(const std::string& path, const std::string& sha1) = 0;
};

}  // namespace qn

#endif  // QN_TRANSFER_I_GET_HANDLER_H_
