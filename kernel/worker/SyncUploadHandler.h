// The receiver of a one-off upload ("PUT tar/upload"): each received file
// moves from the request's temporary folder to its place in the addressed
// tree of this device. It never replaces anything, never leaves the tree
// and writes no row: the change monitor and the scan record the new file.
#ifndef QN_WORKER_SYNC_UPLOAD_HANDLER_H_
#define QN_WORKER_SYNC_UPLOAD_HANDLER_H_

#include <string>

#include "kernel/utils/IPutHandler.h"

namespace qn {

class SyncUploadHandler : public IPutHandler {
 public:
  // The tree is the normal tree of this device with |tree_uuid|, and only
  // while a device that may write into its sync sends into it; otherwise
  // every file is refused. |tmp_dir| belongs to the handler from now on.
  SyncUploadHandler(const std::string& tree_uuid, const std::string& tmp_dir);
  // Deletes the temporary folder with whatever was not moved.
  ~SyncUploadHandler() override;

  // False refuses the file: unknown tree, a path that leaves the tree, an
  // existing target, or a failed move. The SHA-1 is not used.
  bool OnHandleFile(const std::string& tar_path, const std::string& tmp_path,
                    const std::string& sha1) override;

 private:
  std::string tree_uuid_;
  std::string tmp_dir_;
  std::string root_;  // empty when the tree may not receive
};

}  // namespace qn

#endif  // QN_WORKER_SYNC_UPLOAD_HANDLER_H_
