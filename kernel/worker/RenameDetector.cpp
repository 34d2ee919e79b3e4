/*
 * Matches removals with changes that need data by SHA-1 as they are added. Whichever of the two
 * arrives second finds the first in the other held map, and the two become a pair. Unmatched
 * changes wait in their map. Flush hands removals, insertions and pairs to a RenameHandler in that
 * order and leaves the detector empty for the next round.
 */
#include "kernel/worker/RenameDetector.h"

#include "kernel/utils/FileStat.h"
#include "kernel/worker/SyncFile.h"
#include "kernel/worker/SyncFileUpdate.h"
#include "kernel/worker/SyncMask.h"

namespace qn {

RenameDetector::RenameDetector() = default;
RenameDetector::~RenameDetector() = default;

std::unique_ptr<SyncFile> RenameDetector::TakeLast(Held* held, const std::string& key) {
  auto found = held->find(key);
  // An absent key and an empty list both mean nothing to take.
  if (found == held->end() || found->second.empty()) return nullptr;
  std::unique_ptr<SyncFile> change = std::move(found->second.back());
  found->second.pop_back();
  // Dropping the emptied key keeps both maps free of empty lists, so Flush never visits a key with
  // nothing held.
  if (found->second.empty()) held->erase(found);
  return change;
}

bool RenameDetector::Add(std::unique_ptr<SyncFile>& change) {
  if (!change) return false;
  const int mask = change->mask();
  // A removal is keyed on the target stat's SHA-1, the file that goes away. An insertion is keyed
  // on the source stat's SHA-1, the content that must arrive. Equal keys mean equal contents.
  if (mask == SYNC_FILE_FN_FR_UPDATE_META) {
    if (change->local_stat() == nullptr || change->local_stat()->sha1.empty()) return false;
    const std::string key = change->local_stat()->sha1;
    std::unique_ptr<SyncFile> to = TakeLast(&insertions_, key);
    if (to) {
      // The from-half is built from the removal itself, which is then released. |change| ends
      // empty, as Add promises whenever it returns true.
      pairs_.emplace_back(std::make_unique<SyncFileFnFrUpdateRenameFrom>(*change), std::move(to));
      change.reset();
    } else {
      removals_[key].push_back(std::move(change));
    }
    return true;
  }
  if (mask == SYNC_FILE_FN_INSERT_DATA || mask == SYNC_FILE_FR_FN_UPDATE_DATA) {
    if (change->remote_stat() == nullptr || change->remote_stat()->sha1.empty()) return false;
    const std::string key = change->remote_stat()->sha1;
    std::unique_ptr<SyncFile> removal = TakeLast(&removals_, key);
    if (removal) {
      // The held removal is released at the end of this block, once its from-half exists.
      pairs_.emplace_back(std::make_unique<SyncFileFnFrUpdateRenameFrom>(*removal),
                          std::move(change));
    } else {
      insertions_[key].push_back(std::move(change));
    }
    return true;
  }
  return false;
}

void RenameDetector::Flush(RenameHandler* handler) {
  for (auto& entry : removals_) {
    for (auto& change : entry.second) handler->Removal(std::move(change));
  }
  for (auto& entry : insertions_) {
    for (auto& change : entry.second) handler->Insertion(std::move(change));
  }
  for (auto& pair : pairs_) handler->Rename(std::move(pair.first), std::move(pair.second));
  // The loops left moved-from pointers behind. Clearing drops them, so a later Add starts from
  // empty maps.
  removals_.clear();
  insertions_.clear();
  pairs_.clear();
}

}  // namespace qn
