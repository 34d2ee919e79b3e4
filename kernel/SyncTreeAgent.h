// The one tree agent of the process: answers the transfer layer from the
// Tree and File tables, the abort registry, the selective-sync lists and
// the tree-pair locks. It holds no state.
#ifndef QN_KERNEL_SYNC_TREE_AGENT_H_
#define QN_KERNEL_SYNC_TREE_AGENT_H_

#include <stdint.h>

#include <string>

#include "kernel/utils/ITreeAgent.h"

namespace qn {

class SyncTreeAgent : public ITreeAgent {
 public:
  // The alias root whose files are read under another name than their path.
  static constexpr const char kAliasLibraryRoot[] = "/asserts-library";

  // Tree rows are matched by uuid or id whatever their status.
  std::string GetTreeRoot(const std::string& tree_uuid) override;
  // "<root>/.qntm<number>", a name that nothing had.
  std::string GetNewTmpDir(const std::string& tree_uuid) override;
  int GetTreeId(const std::string& tree_uuid) override;
  int GetSyncId(const std::string& tree_uuid) override;
  std::string GetTreeUuid(int tree_id) override;
  // Remote id -1: whether the local tree is active. Otherwise false for an
  // aborted pair, true for the meta file that opens a pushed stream, else
  // what the tree's selective-sync list says.
  bool NeedSync(int local_tree_id, int remote_tree_id, const std::string& path) override;
  bool TryLock(int local_tree_id, int remote_tree_id) override;
  void Unlock(int local_tree_id, int remote_tree_id) override;
  // The alias of the normal File row at |path| when |alias_root| is the
  // library root; "" otherwise.
  std::string GetAlias(const std::string& tree_uuid, const std::string& alias_root,
                       const std::string& path) override;
  // The sync engine's push and upload receivers over |tmp_dir|, which they
  // delete. A task monitor of the two trees, type 0 sending, else receiving.
  bool AdmitTransfer(TransferKind kind, const std::string& tree_uuid,
                     const std::string& requester_tree_uuid,
                     const std::string& peer_address) override;
  IPutHandler* CreatePutHandler(const std::string& tmp_dir,
                                const std::string& sender_tree_uuid) override;
  IPutHandler* CreateUploadHandler(const std::string& tree_uuid,
                                   const std::string& tmp_dir) override;
  ITaskMonitor* CreateTaskMonitor(int type, const std::string& local_tree_uuid,
                                  const std::string& remote_tree_uuid, int file_count,
                                  int64_t byte_count) override;

  // Deletes the temporary folders and files of received data that an
  // interrupted process left at the top of each normal local tree's root
  // (names beginning with ".qntm"; a link of that name is left alone). Only
  // safe while no transfer or sync runs in this process: the kernel calls
  // it at start-up, before its workers and servers start. Returns how many
  // entries were removed.
  int RemoveLeftoverTmpDirs();
};

// The process-wide agent.
SyncTreeAgent* GetSyncTreeAgent();

}  // namespace qn

#endif  // QN_KERNEL_SYNC_TREE_AGENT_H_
