/*
 * Keeps a set of absolute paths in a compressed prefix tree. The root's label is "/", each other
 * node holds a run of characters, and every root-to-leaf concatenation of labels is one listed
 * path. Search descends by matching each child's first character, then reports how the path
 * relates to the tree, together with the node and the positions where matching stopped. Insert and
 * Erase both act on that result. Matching works on characters rather than path components, so with
 * "/a" listed, "/ab" counts as inside it. Children are owned through shared_ptr; parent links are
 * raw.
 */
#include "kernel/utils/PathPrefixTree.h"

#include <algorithm>

namespace qn {

namespace {

void CollectLeaves(const PathPrefixTreeNode* node, const std::string& prefix,
                   std::vector<std::string>* out) {
  // Leaves are collected in child insertion order, not sorted.
  std::string path = prefix + node->label;
  if (node->children.empty()) {
    out->push_back(path);
    return;
  }
  for (const auto& child : node->children) CollectLeaves(child.get(), path, out);
}

// Writes each node's label followed by its children in brackets; "/ab" and "/ac" describe as
// "/a[b,c]".
void DescribeNode(const PathPrefixTreeNode* node, std::string* out) {
  out->append(node->label);
  if (node->children.empty()) return;
  out->push_back('[');
  for (size_t i = 0; i < node->children.size(); ++i) {
    if (i > 0) out->push_back(',');
    DescribeNode(node->children[i].get(), out);
  }
  out->push_back(']');
}

}  // namespace

// Callers must ensure the root exists and that |d| starts with '/': matching begins at d[1], just
// after the root's label. A listed path ends exactly at a leaf. Passing the end of a leaf means
// inside; ending at an inner node, or partway through a label, means ancestor.
PathPrefixTree::SearchResult PathPrefixTree::Search(const std::string& d) const {
  PathPrefixTreeNode* node = root_.get();
  size_t path_pos = 1;
  size_t label_pos = node->label.size();
  for (;;) {
    if (node->children.empty()) {
      return {path_pos == d.size() ? kPathListed : kPathInside, node, path_pos, label_pos};
    }
    if (path_pos == d.size()) return {kPathAncestor, node, path_pos, label_pos};

    PathPrefixTreeNode* child = nullptr;
    for (const auto& candidate : node->children) {
      if (candidate->label[0] == d[path_pos]) {
        child = candidate.get();
        break;
      }
    }
    if (child == nullptr) return {kPathNone, node, path_pos, label_pos};

    node = child;
    ++path_pos;
    label_pos = 1;
    while (path_pos < d.size() && label_pos < node->label.size() &&
           d[path_pos] == node->label[label_pos]) {
      ++path_pos;
      ++label_pos;
    }
    // The whole label matched, so the descent continues. With "/ab" listed, searching "/a" stops
    // at label_pos 1 of "ab" and reports an ancestor, while searching "/ac" stops at the same spot
    // and reports none.
    if (label_pos == node->label.size()) continue;
    if (path_pos == d.size()) return {kPathAncestor, node, path_pos, label_pos};
    return {kPathNone, node, path_pos, label_pos};
  }
}

bool PathPrefixTree::Insert(const std::string& d) {
  if (d.empty() || d[0] != '/') return false;
  if (root_ == nullptr) {
    root_ = std::make_shared<PathPrefixTreeNode>("/");
    // Inserting "/" alone leaves a childless root, which is a leaf: "/" is then listed and every
    // other path is inside it.
    if (d.size() > 1) {
      auto child = std::make_shared<PathPrefixTreeNode>(d.substr(1));
      child->parent = root_.get();
      root_->children.push_back(child);
    }
    return true;
  }

  SearchResult found = Search(d);
  PathPrefixTreeNode* node = found.node;
  switch (found.relation) {
    case kPathInside:
    case kPathListed:
      return false;
    case kPathAncestor:
      // |d| ends at or inside |node|: cut the label there and let |d| be a
      // leaf, which drops every listed path under it.
      node->label.resize(found.label_pos);
      node->children.clear();
      return true;
    default:
      break;
  }

  // The unmatched rest of |d| becomes the new leaf. With "/ab" listed and "/ac" inserted, the
  // mismatch falls at label_pos 1 of "ab", so the label splits into "a" with children "b" and "c".
  auto fresh = std::make_shared<PathPrefixTreeNode>(d.substr(found.path_pos));
  if (found.label_pos == node->label.size()) {
    fresh->parent = node;
    node->children.push_back(fresh);
    return true;
  }
  // The two paths part inside |node|'s label: split it there.
  auto tail = std::make_shared<PathPrefixTreeNode>(node->label.substr(found.label_pos));
  tail->children.swap(node->children);
  // The moved children must point at |tail|, because Erase follows parent links.
  for (const auto& grandchild : tail->children) grandchild->parent = tail.get();
  tail->parent = node;
  fresh->parent = node;
  node->children.push_back(tail);
  node->children.push_back(fresh);
  node->label.resize(found.label_pos);
  return true;
}

bool PathPrefixTree::Erase(const std::string& d) {
  if (root_ == nullptr || d.empty() || d[0] != '/') return false;
  SearchResult found = Search(d);
  if (found.relation != kPathListed) return false;

  // A path is reported as listed only at a childless node, so |leaf| is a leaf.
  PathPrefixTreeNode* leaf = found.node;
  PathPrefixTreeNode* parent = leaf->parent;
  // A leaf without a parent is the root itself, which happens only when "/" is the sole listed
  // path.
  if (parent == nullptr) {
    root_.reset();
    return true;
  }
  auto& siblings = parent->children;
  siblings.erase(std::find_if(siblings.begin(), siblings.end(),
                              [leaf](const std::shared_ptr<PathPrefixTreeNode>& n) {
                                return n.get() == leaf;
                              }));
  if (siblings.empty()) {
    // Only the root can be left without children: nothing is listed.
    root_.reset();
  } else if (siblings.size() == 1 && parent->parent != nullptr) {
    // The copy keeps the merged child alive until its label and children have been moved into
    // |parent|.
    std::shared_ptr<PathPrefixTreeNode> only = siblings.front();
    parent->label += only->label;
    std::vector<std::shared_ptr<PathPrefixTreeNode>> grandchildren;
    grandchildren.swap(only->children);
    parent->children.swap(grandchildren);
    for (const auto& grandchild : parent->children) grandchild->parent = parent;
  }
  return true;
}

int PathPrefixTree::Find(const std::string& d) const {
  // Returns kPathNone for an empty tree or a path that does not start with '/', before Search,
  // which requires both, is called.
  if (root_ == nullptr || d.empty() || d[0] != '/') return kPathNone;
  return Search(d).relation;
}

void PathPrefixTree::ListPaths(std::vector<std::string>* out) const {
  out->clear();
  if (root_ != nullptr) CollectLeaves(root_.get(), std::string(), out);
}

std::string PathPrefixTree::Describe() const {
  std::string out;
  if (root_ != nullptr) DescribeNode(root_.get(), &out);
  return out;
}

}  // namespace qn
