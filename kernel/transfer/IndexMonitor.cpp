/*
 * Registers a tree scan with the tree manager as an index-direction task with no remote tree,
 * bytes or task id, and ends it on destruction; in between, indexed counts and the current file go
 * to the tree's TreeStat while it still exists.
 */
#include "kernel/transfer/IndexMonitor.h"

#include "kernel/ITreeManager.h"
#include "kernel/TreeStat.h"
#include "kernel/transfer/ITaskMonitor.h"

namespace qn {

IndexMonitor::IndexMonitor(int tree_id, int files_to_index, ITreeManager* manager)
    : files_to_index_(files_to_index),
      tree_id_(tree_id),
      manager_(manager != nullptr ? manager : GetTreeManager()) {
  manager_->OnTaskStart(tree_id_, -1, kTransferDirectionIndex, files_to_index_, 0, -1);
  tree_stat_ = manager_->GetTreeStat(tree_id_);
}

IndexMonitor::~IndexMonitor() {
  // Hands back only what was not indexed; for example 100 announced and 60 indexed ends with 40.
  manager_->OnTaskEnd(tree_id_, -1, kTransferDirectionIndex, files_to_index_ - files_indexed_,
                      0, -1);
}

void IndexMonitor::OnFileIndexed(int n) {
  files_indexed_ += n;
  if (std::shared_ptr<TreeStat> stat = tree_stat_.lock()) stat->OnFileIndexed(n);
}

void IndexMonitor::SetIndexingFile(const std::string& path) {
  if (std::shared_ptr<TreeStat> stat = tree_stat_.lock()) stat->SetIndexingFile(path);
}

}  // namespace qn
