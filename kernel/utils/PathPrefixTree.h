// The in-memory form of a tree's selective-sync list: a compressed prefix
// tree over directory-form paths ("/" or "/a/b/"), so that the relation of a
// path to the list costs one walk down the tree.
#ifndef QN_UTILS_PATH_PREFIX_TREE_H_
#define QN_UTILS_PATH_PREFIX_TREE_H_

#include <stddef.h>

#include <memory>
#include <string>
#include <vector>

namespace qn {

// The relation of a path to a list.
enum PathRelation {
  kPathAncestor = 1,  // a folder on the way to one or more listed paths
  kPathInside = 2,    // lies inside a listed path
  kPathListed = 3,    // is itself listed
  kPathNone = 4,      // none of these
};

class PathPrefixTreeNode {
 public:
  explicit PathPrefixTreeNode(const std::string& label) : label(label) {}

  std::string label;  // never empty; the root's is "/"
  // In insertion order; no two start with the same byte.
  std::vector<std::shared_ptr<PathPrefixTreeNode>> children;
  PathPrefixTreeNode* parent = nullptr;  // null for the root
};

// Holds directory-form paths: every path begins with "/", and every path but
// "/" ends with "/". Bytes are compared exactly. The leaves, read from the
// root, are the listed paths; no listed path is a prefix of another. Every
// node but the root has two children or more, or none. Not locked.
class PathPrefixTree {
 public:
  PathPrefixTree() = default;
  PathPrefixTree(const PathPrefixTree&) = delete;
  PathPrefixTree& operator=(const PathPrefixTree&) = delete;

  // Lists |dir_path|; every listed path under it leaves the list. False when
  // the path is already listed or lies inside a listed path (nothing
  // changes).
  bool Insert(const std::string& dir_path);
  // Removes |dir_path| when it is itself listed; false otherwise.
  bool Erase(const std::string& dir_path);
  // The PathRelation of |dir_path| to the list; kPathNone when empty.
  int Find(const std::string& dir_path) const;

  bool IsEmpty() const { return root_ == nullptr; }
  void Clear() { root_.reset(); }

  // The listed paths, in tree order.
  void ListPaths(std::vector<std::string>* out) const;
  // The shape of the tree, for diagnostics and tests: each node as its label
  // followed by its children in brackets, e.g. "/[a[b/x/,c/y/]]"; empty for
  // an empty tree.
  std::string Describe() const;

 private:
  struct SearchResult {
    int relation;
    PathPrefixTreeNode* node;  // where the walk ended
    size_t path_pos;           // position in the path
    size_t label_pos;          // position in |node|'s label
  };
  SearchResult Search(const std::string& dir_path) const;

  std::shared_ptr<PathPrefixTreeNode> root_;
};

}  // namespace qn

#endif  // QN_UTILS_PATH_PREFIX_TREE_H_
