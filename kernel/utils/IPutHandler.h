// The receiver of one tar stream that the transfer server takes in.
#ifndef QN_UTILS_I_PUT_HANDLER_H_
#define QN_UTILS_I_PUT_HANDLER_H_

#include <string>

namespace qn {

class IPutHandler {
 public:
  // Deleting the receiver applies what is left of the stream.
  virtual ~IPutHandler() = default;
  // Once per entry of the stream: its path in the tar, where its data now
  // lies, and its SHA-1. False refuses the entry.
  virtual bool OnHandleFile(const std::string& tar_path, const std::string& tmp_path,
                            const std::string& sha1) = 0;
};

}  // namespace qn

#endif  // QN_UTILS_I_PUT_HANDLER_H_
