/*
 * Tables of literal strings pin down path cleaning and parent lookup; no folders are created for
 * them.
 */
#include "base/paths.h"

#include <gtest/gtest.h>

// A ".." cancels a named element before it, vanishes at the root, and stays at the head of a
// relative path: in "../../x/../y" only "x" is cancelled.
TEST(Paths, LexicalCleanTable) {
  struct Case {
    const char *what, *in, *out;
  } cases[] = {
      {"already clean", "/home/u/project", "/home/u/project"},
      {"trailing separator", "/home/u/project/", "/home/u/project"},
      {"repeated separators", "//home///u//project", "/home/u/project"},
      {"dot elements", "/home/./u/./project/.", "/home/u/project"},
      {"dot-dot against the element before", "/home/u/other/../project", "/home/u/project"},
      {"dot-dot past the root", "/../home/u/project", "/home/u/project"},
      {"relative dot-dot kept", "../a/./b/", "../a/b"},
      {"root", "/", "/"},
      {"nothing left", "a/..", "."},
      {"relative dot-dot after dot-dot", "../../x/../y", "../../y"},
  };
  for (const Case &c : cases) EXPECT_EQ(base::lexical_clean(c.in), c.out) << c.what;
}

namespace {

// A trailing separator counts, so "/a/b/" yields "/a/b", not "/a".
TEST(Paths, ParentFolderTable) {
  struct {
    const char *path, *folder;
  } rows[] = {{"/a/b/c.txt", "/a/b"}, {"/c.txt", "/"}, {"c.txt", "."}, {"/a/b/", "/a/b"}, {"a/b", "a"}};
  for (const auto &r : rows) EXPECT_EQ(base::parent_folder(r.path), r.folder) << r.path;
}

}
