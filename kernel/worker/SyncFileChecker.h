// The look at the disk right before a planned change is applied. The plan
// was made from the database rows and the user may have touched the file
// since: in a read-write sync the local change wins and the path is skipped;
// in a read-only sync the local change is overridden, after a changed local
// file has been moved aside under a conflict name.
#ifndef QN_WORKER_SYNC_FILE_CHECKER_H_
#define QN_WORKER_SYNC_FILE_CHECKER_H_

#include <memory>
#include <string>

namespace qn {

class FileStat;
class Sync;
class SyncFile;
class SyncFileRename;
class Tree;

// Whether the entry at |full_path| is what |expected| says (null: no row):
// a normal row needs an entry of its type and, for a regular file, its
// modification time and attributes (the length is not compared); a removed
// or missing row needs nothing there. A symlink or other special entry is
// never consistent. Logs what differs at info level.
bool IsFileConsistent(const std::string& full_path, const FileStat* expected);

// Moves the entry at |relative_path| under |root| to its first free conflict
// name, never replacing anything there. True on success.
bool RenameLocalFileToConflict(const std::string& root, const std::string& relative_path);

class SyncFileChecker {
 public:
  // The target tree, the source tree and their sync; all owned.
  SyncFileChecker(std::unique_ptr<Tree> local, std::unique_ptr<Tree> remote,
                  std::unique_ptr<Sync> sync);
  ~SyncFileChecker();
  SyncFileChecker(const SyncFileChecker&) = delete;
  SyncFileChecker& operator=(const SyncFileChecker&) = delete;

  // True: apply the change that |slot| now holds (it may have been
  // re-planned, and its target stat refreshed). False: skip it (the slot
  // may then be empty).
  bool CheckBeforeApply(std::unique_ptr<SyncFile>* slot);
  // Checks both halves of a rename; true when the rename may be applied as
  // one. When false, each half still held may be applied on its own (a half
  // may have been re-planned or dropped).
  bool CheckRenameBeforeApply(SyncFileRename* rename);
  // Puts the change of |mask| in place of the one in |slot|, with the same
  // stats, local root and content URI. An invalid mask empties the slot;
  // false then.
  bool Replan(std::unique_ptr<SyncFile>* slot, int mask);

  const Tree& local_tree() const { return *local_; }
  const Tree& remote_tree() const { return *remote_; }
  const Sync& sync() const { return *sync_; }

 private:
  bool IsReadOnly() const;
  // Read-only sync, a regular file on disk where a normal file row is: true
  // when its data is the row's (same mtime and length, or same SHA-1), after
  // refreshing |target| from |disk|. |failed| tells a SHA-1 failure.
  bool SameDataAsRow(const std::string& full_path, FileStat* target, bool* failed);

  std::unique_ptr<Tree> local_;
  std::unique_ptr<Tree> remote_;
  std::unique_ptr<Sync> sync_;
};

}  // namespace qn

#endif  // QN_WORKER_SYNC_FILE_CHECKER_H_
