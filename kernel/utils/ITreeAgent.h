// What the transfer server and its connections may ask about trees: roots,
// ids, temporary folders, which paths to take, the pair locks, and the sync
// engine's receivers. They reach trees only through it.
#ifndef QN_UTILS_I_TREE_AGENT_H_
#define QN_UTILS_I_TREE_AGENT_H_

#include <stdint.h>

#include <string>

namespace qn {

class IPutHandler;
class ITaskMonitor;

// What a request on the data port does with the tree it addresses.
enum TransferKind {
  kTransferGet = 0,     // "GET tar": reads files of the tree
  kTransferPush = 1,    // "PUT tar": a sync push into the tree
  kTransferUpload = 2,  // "PUT tar/upload": single files into the tree
};

class ITreeAgent {
 public:
  virtual ~ITreeAgent() = default;

  // Missing trees give "" or -1 (after a log); no operation fails otherwise.
  virtual std::string GetTreeRoot(const std::string& tree_uuid) = 0;
  // A new name for a temporary folder under the tree's root.
  virtual std::string GetNewTmpDir(const std::string& tree_uuid) = 0;
  virtual int GetTreeId(const std::string& tree_uuid) = 0;
  virtual int GetSyncId(const std::string& tree_uuid) = 0;
  virtual std::string GetTreeUuid(int tree_id) = 0;
  // Whether a path of a stream between the two trees is to be taken;
  // |remote_tree_id| -1 for a stream of one tree only (an upload).
  virtual bool NeedSync(int local_tree_id, int remote_tree_id, const std::string& path) = 0;
  // The tree-pair lock: true when the pair was free and is now held.
  virtual bool TryLock(int local_tree_id, int remote_tree_id) = 0;
  virtual void Unlock(int local_tree_id, int remote_tree_id) = 0;
  virtual std::string GetAlias(const std::string& tree_uuid, const std::string& alias_root,
                               const std::string& path) = 0;
  // Whether a request of |kind| on the tree |tree_uuid| of this device,
  // which says it comes from the tree |requester_tree_uuid| (empty: none)
  // and arrives from |peer_address|, is taken: the device it comes from must
  // be bound to that address and hold the right the request needs.
  virtual bool AdmitTransfer(TransferKind kind, const std::string& tree_uuid,
                             const std::string& requester_tree_uuid,
                             const std::string& peer_address) = 0;
  // New receivers and task monitors; the caller owns them. Null when the
  // sync engine cannot give one. A push receiver takes only a push whose
  // meta file names |sender_tree_uuid| as the tree it comes from.
  virtual IPutHandler* CreatePutHandler(const std::string& tmp_dir,
                                        const std::string& sender_tree_uuid) = 0;
  virtual IPutHandler* CreateUploadHandler(const std::string& tree_uuid,
                                           const std::string& tmp_dir) = 0;
  // |type| 0 for a sending task, anything else for a receiving one.
  virtual ITaskMonitor* CreateTaskMonitor(int type, const std::string& local_tree_uuid,
                                          const std::string& remote_tree_uuid, int file_count,
                                          int64_t byte_count) = 0;
};

}  // namespace qn

#endif  // QN_UTILS_I_TREE_AGENT_H_
