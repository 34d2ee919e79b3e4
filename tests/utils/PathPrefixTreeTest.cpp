/*
 * Tests a prefix tree of folder paths, each written with a trailing '/'. Find sorts a query into
 * one of four relations to the listed paths: listed itself, inside one, an ancestor of one, or
 * none. Insert and Erase return whether the set of listed paths changed. Describe prints each
 * node's label followed by its children in brackets, separated by commas, so the tree's exact
 * shape after every split and merge can be checked.
 */
#include "kernel/utils/PathPrefixTree.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace qn {
namespace {

std::vector<std::string> Listed(const PathPrefixTree& tree) {
  std::vector<std::string> out;
  tree.ListPaths(&out);
  return out;
}

// Each query path is streamed into the failure message, so a failing case names the path that
// broke.
void ExpectRelations(const PathPrefixTree& tree,
                     const std::vector<std::pair<std::string, int>>& cases) {
  for (const auto& c : cases) EXPECT_EQ(c.second, tree.Find(c.first)) << c.first;
}

TEST(PathPrefixTreeTest, EmptyTreeListsNothing) {
  PathPrefixTree tree;
  ExpectRelations(tree, {{"/", kPathNone}, {"/a/", kPathNone}});
  EXPECT_FALSE(tree.Erase("/"));
  // An empty tree describes as the empty string, not as "/".
  EXPECT_EQ("", tree.Describe());
}

TEST(PathPrefixTreeTest, WholeTreeListed) {
  PathPrefixTree tree;
  ASSERT_TRUE(tree.Insert("/"));
  EXPECT_EQ("/", tree.Describe());
  ExpectRelations(tree, {{"/", kPathListed}, {"/a/", kPathInside}, {"/a/b/c/", kPathInside}});
  EXPECT_FALSE(tree.Insert("/"));
  // With "/" listed, every path is already inside a listed one, so inserting "/Photos/" changes
  // nothing and returns false.
  EXPECT_FALSE(tree.Insert("/Photos/"));
  EXPECT_TRUE(tree.Erase("/"));
  EXPECT_TRUE(tree.IsEmpty());
  ExpectRelations(tree, {{"/", kPathNone}, {"/a/", kPathNone}});
}

TEST(PathPrefixTreeTest, RelationsOfOneListedFolder) {
  PathPrefixTree tree;
  ASSERT_TRUE(tree.Insert("/Photos/"));
  // A relation holds only at a '/' boundary. "/Photo/" and "/Photos2/" share bytes with "/Photos/"
  // but stop or go on mid-label, so they are kPathNone.
  ExpectRelations(tree, {
                            {"/", kPathAncestor},
                            {"/Photos/", kPathListed},
                            {"/Photos/2014/a.jpg/", kPathInside},
                            {"/Photo/", kPathNone},
                            {"/Photos2/", kPathNone},
                            {"/P/", kPathNone},
                            {"/Music/y/", kPathNone},
                            // bytes are compared exactly
                            {"/photos/", kPathNone},
                            {"/PHOTOS/x/", kPathNone},
                        });
}

TEST(PathPrefixTreeTest, SplitAndRelations) {
  PathPrefixTree tree;
  ASSERT_TRUE(tree.Insert("/ab/x/"));
  ASSERT_TRUE(tree.Insert("/ac/y/"));
  ASSERT_TRUE(tree.Insert("/d%_'/"));
  // "/ab/x/" and "/ac/y/" share "/a", so the edge splits after 'a' into "b/x/" and "c/y/". '%',
  // '_' and the quote are stored as ordinary bytes.
  EXPECT_EQ("/[a[b/x/,c/y/],d%_'/]", tree.Describe());
  ExpectRelations(tree, {
                            {"/", kPathAncestor},
                            {"/a/", kPathNone},
                            {"/ab/", kPathAncestor},
                            {"/ab/x/", kPathListed},
                            {"/ab/x/1/", kPathInside},
                            {"/ab/xy/", kPathNone},
                            {"/ac/", kPathAncestor},
                            {"/ac/y/", kPathListed},
                            {"/ad/", kPathNone},
                            {"/d%_'/", kPathListed},
                            {"/dx_'/", kPathNone},
                        });
  EXPECT_EQ((std::vector<std::string>{"/ab/x/", "/ac/y/", "/d%_'/"}), Listed(tree));
}

TEST(PathPrefixTreeTest, InsertingAnAncestorDropsEverythingUnderIt) {
  // Each case inserts |listed|, then |insert|, which covers some of them, and expects |shape|
  // afterwards.
  struct Case {
    std::vector<std::string> listed;
    std::string insert;
    std::string shape;
  } cases[] = {
      {{"/A/B/"}, "/A/", "/[A/]"},
      {{"/A/B/", "/A/C/"}, "/A/", "/[A/]"},
      {{"/A/B/", "/A/C/", "/D/"}, "/A/", "/[A/,D/]"},
      {{"/A/B/"}, "/", "/"},
      // ends inside a label
      {{"/long/name/x/"}, "/long/", "/[long/]"},
      // a sibling with a common start is not under it
      {{"/A/B/", "/AB/"}, "/A/", "/[A[/,B/]]"},
  };
  for (const Case& c : cases) {
    PathPrefixTree tree;
    for (const std::string& path : c.listed) ASSERT_TRUE(tree.Insert(path)) << path;
    // Insert reports true even though listed paths are dropped as it adds the ancestor.
    EXPECT_TRUE(tree.Insert(c.insert)) << c.insert;
    EXPECT_EQ(c.shape, tree.Describe()) << c.insert;
    EXPECT_EQ(kPathListed, tree.Find(c.insert));
    EXPECT_FALSE(tree.Insert(c.insert));
  }
}

TEST(PathPrefixTreeTest, EraseMergesAndEmpties) {
  PathPrefixTree tree;
  ASSERT_TRUE(tree.Insert("/ab/x/"));
  ASSERT_TRUE(tree.Insert("/ac/y/"));
  // Erase removes only an exactly listed path. An ancestor or a path inside a listed one returns
  // false and leaves the tree as it was.
  EXPECT_FALSE(tree.Erase("/ac/"));    // an ancestor, not listed
  EXPECT_FALSE(tree.Erase("/ac/y/z/"));  // inside, not listed
  EXPECT_TRUE(tree.Erase("/ac/y/"));
  // With "c/y/" gone, "a" has a single child, so the two merge into the one label "ab/x/".
  EXPECT_EQ("/[ab/x/]", tree.Describe());
  EXPECT_EQ(kPathListed, tree.Find("/ab/x/"));
  EXPECT_EQ(kPathNone, tree.Find("/ac/y/"));

  // A three-way node loses one child and keeps the other two.
  ASSERT_TRUE(tree.Insert("/ab/y/"));
  ASSERT_TRUE(tree.Insert("/ab/z/"));
  EXPECT_EQ("/[ab/[x/,y/,z/]]", tree.Describe());
  EXPECT_TRUE(tree.Erase("/ab/y/"));
  EXPECT_EQ("/[ab/[x/,z/]]", tree.Describe());
  EXPECT_TRUE(tree.Erase("/ab/x/"));
  EXPECT_EQ("/[ab/z/]", tree.Describe());

  // Removing the last listed path empties the tree.
  EXPECT_TRUE(tree.Erase("/ab/z/"));
  EXPECT_TRUE(tree.IsEmpty());
  EXPECT_EQ(kPathNone, tree.Find("/"));
}

TEST(PathPrefixTreeTest, MergedNodeKeepsItsChildren) {
  PathPrefixTree tree;
  for (const char* path : {"/a/b/1/", "/a/b/2/", "/a/c/"}) ASSERT_TRUE(tree.Insert(path));
  EXPECT_EQ("/[a/[b/[1/,2/],c/]]", tree.Describe());
  EXPECT_TRUE(tree.Erase("/a/c/"));
  // Erasing "/a/c/" leaves "a/" with one child "b/". The two merge into "a/b/", which keeps both
  // of its children.
  EXPECT_EQ("/[a/b/[1/,2/]]", tree.Describe());
  EXPECT_EQ(kPathListed, tree.Find("/a/b/2/"));
  EXPECT_EQ(kPathAncestor, tree.Find("/a/"));
  // The merged node's children point back at it: splitting it works.
  ASSERT_TRUE(tree.Insert("/a/d/"));
  // Inserting "/a/d/" splits "a/b/" back at "a/".
  EXPECT_EQ("/[a/[b/[1/,2/],d/]]", tree.Describe());
  EXPECT_TRUE(tree.Erase("/a/b/1/"));
  EXPECT_TRUE(tree.Erase("/a/b/2/"));
  // When both children of "b/" are gone, "b/" goes too, and "a/" merges with its one remaining
  // child "d/".
  EXPECT_EQ("/[a/d/]", tree.Describe());
}

}  // namespace
}  // namespace qn
