// A kernel stand-in for the main window and its pages: syncs and backups held
// in memory, every call recorded, and chosen calls made to fail.
#ifndef QN_TESTS_UI_APP_FAKE_KERNEL_H_
#define QN_TESTS_UI_APP_FAKE_KERNEL_H_

#include <map>
#include <string>
#include <vector>

#include "tests/ui/app/StubKernel.h"

namespace qn {
namespace test {

// Calls that change things append "Name args" to calls before answering from fail; only CreateSync
// and CreateTree change the stored syncs, and the destroy, enable and disable calls leave them as
// they are.
class FakeKernel : public StubKernel {
 public:
  std::vector<SyncInfo> syncs;
  std::vector<BackupInfo> backups;
  std::vector<std::string> calls;      // "CreateSync name", "CreateTree 1 /root", ...
  // Keyed by call name without arguments: fail["DestroySync"] = ERR_TIMEOUT makes every
  // DestroySync answer ERR_TIMEOUT.
  std::map<std::string, err_t> fail;   // call name -> error it answers
  // Shared by syncs and trees: the first CreateSync gets 1, its first tree 2, the next sync 3.
  int next_id = 1;
  // Any (local, remote) pair not set here makes GetSyncMode answer ERR_TREE_NOENT.
  std::map<std::pair<int, int>, std::pair<int, int>> modes;  // (local, remote) -> (mode, time)

  err_t Fails(const std::string& name) const {
    auto it = fail.find(name);
    return it == fail.end() ? ERR_SUCCESS : it->second;
  }

  // Leaves out syncs with no trees unless sync_perm is 5, and appends to *out instead of replacing
  // it, unlike the backup list query.
  err_t QuerySyncInfo(std::vector<SyncInfo>* out) override {
    for (const SyncInfo& s : syncs) {
      if (!s.trees.empty() || s.sync_perm == 5) out->push_back(s);
    }
    return ERR_SUCCESS;
  }
  err_t QuerySyncInfo(int32_t sync_id, SyncInfo* out) override {
    for (const SyncInfo& s : syncs) {
      if (s.sync_id == sync_id) {
        *out = s;
        return ERR_SUCCESS;
      }
    }
    return ERR_SYNC_NOENT;
  }
  // The call is recorded even when it fails; a new sync has no trees, so the list query hides it
  // until CreateTree adds one.
  err_t CreateSync(const char* name, SyncInfo* out) override {
    calls.push_back(std::string("CreateSync ") + name);
    if (err_t err = Fails("CreateSync")) return err;
    SyncInfo s;
    s.sync_id = next_id++;
    s.sync_name = name;
    s.sync_perm = 3;
    s.last_sync = -1;
    syncs.push_back(s);
    *out = s;
    return ERR_SUCCESS;
  }
  // Returns ERR_SYNC_NOENT only after checking every sync; a failure set in fail answers before
  // any tree is made.
  err_t CreateTree(int32_t sync_id, const char* root, TreeInfo* out) override {
    calls.push_back("CreateTree " + std::to_string(sync_id) + " " + root);
    if (err_t err = Fails("CreateTree")) return err;
    for (SyncInfo& s : syncs) {
      if (s.sync_id != sync_id) continue;
      TreeInfo t;
      t.tree_id = next_id++;
      t.tree_root = root;
      t.is_local = true;
      t.is_enabled = true;
      s.trees.push_back(t);
      *out = t;
      return ERR_SUCCESS;
    }
    return ERR_SYNC_NOENT;
  }
  err_t AddFavorite(int32_t tree_id, const char* path) override {
    calls.push_back("AddFavorite " + std::to_string(tree_id) + " " + path);
    return Fails("AddFavorite");
  }
  err_t SyncOnce(int32_t sync_id) override {
    calls.push_back("SyncOnce " + std::to_string(sync_id));
    return Fails("SyncOnce");
  }
  err_t DestroySync(int32_t sync_id) override {
    calls.push_back("DestroySync " + std::to_string(sync_id));
    return Fails("DestroySync");
  }
  err_t DestroyTree(int32_t tree_id) override {
    calls.push_back("DestroyTree " + std::to_string(tree_id));
    return Fails("DestroyTree");
  }
  err_t EnableSync(int32_t tree_id) override {
    calls.push_back("EnableSync " + std::to_string(tree_id));
    return Fails("EnableSync");
  }
  err_t DisableSync(int32_t tree_id) override {
    calls.push_back("DisableSync " + std::to_string(tree_id));
    return Fails("DisableSync");
  }
  err_t QueryBackupInfo(std::vector<BackupInfo>* out) override {
    *out = backups;
    return ERR_SUCCESS;
  }
  err_t QueryBackupInfo(int32_t backup_id, BackupInfo* out) override {
    for (const BackupInfo& b : backups) {
      if (b.backup_id == backup_id) {
        *out = b;
        return ERR_SUCCESS;
      }
    }
    return ERR_SYNC_NOENT;
  }
  err_t DestroyBackup(int32_t backup_id) override {
    calls.push_back("DestroyBackup " + std::to_string(backup_id));
    return Fails("DestroyBackup");
  }
  err_t DelBackupTarget(int32_t tree_id) override {
    calls.push_back("DelBackupTarget " + std::to_string(tree_id));
    return Fails("DelBackupTarget");
  }
  err_t GetSyncMode(int32_t local, int32_t remote, int32_t* mode, int32_t* time) override {
    auto it = modes.find({local, remote});
    if (it == modes.end()) return ERR_TREE_NOENT;
    *mode = it->second.first;
    *time = it->second.second;
    return ERR_SUCCESS;
  }

  bool Called(const std::string& call) const {
    for (const std::string& c : calls) {
      if (c == call) return true;
    }
    return false;
  }
  // Compares only the start: CalledPrefix("CreateTree ") matches any CreateTree, whatever its
  // arguments.
  bool CalledPrefix(const std::string& prefix) const {
    for (const std::string& c : calls) {
      if (c.compare(0, prefix.size(), prefix) == 0) return true;
    }
    return false;
  }
};

}  // namespace test
}  // namespace qn

#endif  // QN_TESTS_UI_APP_FAKE_KERNEL_H_
