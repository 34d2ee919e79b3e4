// Pairs a removal of a normal file (0x14) with a file that needs data at
// another path (0x41 or 0x51) when both carry the same SHA-1: the pair
// becomes one rename that moves the existing file instead of transferring
// it again.
#ifndef QN_WORKER_RENAME_DETECTOR_H_
#define QN_WORKER_RENAME_DETECTOR_H_

#include <list>
#include <map>
#include <memory>
#include <string>
#include <utility>

namespace qn {

class SyncFile;

// Where the detector's results go; ownership moves to the handler.
class RenameHandler {
 public:
  virtual ~RenameHandler() = default;
  // |from| is the from-half (SyncFileFnFrUpdateRenameFrom), |to| the change
  // that needs the contents at the new path.
  virtual void Rename(std::unique_ptr<SyncFile> from, std::unique_ptr<SyncFile> to) = 0;
  // A removal that found no partner.
  virtual void Removal(std::unique_ptr<SyncFile> change) = 0;
  // A change with data that found no partner.
  virtual void Insertion(std::unique_ptr<SyncFile> change) = 0;
};

class RenameDetector {
 public:
  RenameDetector();
  ~RenameDetector();
  RenameDetector(const RenameDetector&) = delete;
  RenameDetector& operator=(const RenameDetector&) = delete;

  // True when the detector has taken |change| (held or paired; |change| is
  // then empty); false when it is no rename candidate and stays with the
  // caller. A candidate without a SHA-1 stays with the caller too: equal
  // contents cannot be told.
  bool Add(std::unique_ptr<SyncFile>& change);
  // Hands out every held removal (SHA-1 order, then order of adding), every
  // held insertion likewise, then every pair in the order paired, and
  // empties the detector.
  void Flush(RenameHandler* handler);

 private:
  using Held = std::map<std::string, std::list<std::unique_ptr<SyncFile>>>;
  // The last change held under |key|, taken out; null when none.
  static std::unique_ptr<SyncFile> TakeLast(Held* held, const std::string& key);

  Held removals_;
  Held insertions_;
  std::list<std::pair<std::unique_ptr<SyncFile>, std::unique_ptr<SyncFile>>> pairs_;
};

}  // namespace qn

#endif  // QN_WORKER_RENAME_DETECTOR_H_
