// Creating, renaming and moving on a real folder with the tree built by hand beside it: what each
// call does on disk and in the tree, the errors, a case-only rename that must not delete a distinct
// file, permission cases as an ordinary user, and a listing made stale by an operation.
#include "bare_project.h"
#include "project/file_ops.h"
#include "support/temp_dir.h"
#include "support/unprivileged.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using namespace project;
using project_test::check_invariants;
using test_support::Temp_Dir;

// root/ with docs/ (readme.md, other.md), docs/deep/, src/ (main.c), out/ (ignored, listed) and
// later/ (never listed), on disk and in the tree.
struct Ops_Tree {
  Temp_Dir tmp;
  project_test::Bare_Project b;
  Node_Id docs, deep, readme, other, src, main_c, out, later;

  Ops_Tree() {
    b.p.root = std::filesystem::canonical(tmp.path).string();
    tmp.write("docs/readme.md", "mine");
    tmp.write("docs/other.md", "other");
    std::filesystem::create_directories(tmp.path / "docs/deep");
    tmp.write("src/main.c", "int main;");
    std::filesystem::create_directories(tmp.path / "out");
    std::filesystem::create_directories(tmp.path / "later");
    b.p.nodes[0].listed = true;
    docs = b.dir(0, "docs");
    readme = b.file(docs, "readme.md");
    other = b.file(docs, "other.md");
    deep = b.dir(docs, "deep");
    src = b.dir(0, "src");
    main_c = b.file(src, "main.c");
    out = b.add(0, "out", Node_Kind::Dir, false, true);
    b.p.nodes[size_t(out)].listed = true;
    later = b.add(0, "later", Node_Kind::Dir);
  }
  Project &p() { return b.p; }
  std::string disk(const std::string &rel) { return (tmp.path / rel).string(); }
  bool exists(const std::string &rel) {
    struct stat st;
    return lstat(disk(rel).c_str(), &st) == 0;
  }
};

TEST(FileOps, Create) {
  struct Case {
    const char *what;
    const char *folder;  // root-relative, "?" for an invalid id
    const char *name;
    bool is_folder;
    Op_Error error;
    bool node;
  };
  const std::string long_name(300, 'n');
  const Case cases[] = {
      {"a new file", "src", "util.c", false, Op_Error::None, true},
      {"a new folder", "docs", "img", true, Op_Error::None, true},
      {"in the root", "", "NOTES", false, Op_Error::None, true},
      {"a file that exists", "src", "main.c", false, Op_Error::Exists, false},
      {"a folder where a folder is", "docs", "deep", true, Op_Error::Exists, false},
      {"a slash", "src", "a/b", false, Op_Error::Bad_Name, false},
      {"empty", "src", "", false, Op_Error::Bad_Name, false},
      {"dot", "src", ".", true, Op_Error::Bad_Name, false},
      {"dot dot", "src", "..", true, Op_Error::Bad_Name, false},
      {"too long for the file system", "src", long_name.c_str(), false, Op_Error::Bad_Name, false},
      {"into a file", "src/main.c", "x", false, Op_Error::Bad_Target, false},
      {"into no node", "?", "x", false, Op_Error::Bad_Target, false},
      {"into a folder not listed", "later", "x.txt", false, Op_Error::None, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    Ops_Tree t;
    Node_Id folder = std::string_view(c.folder) == "?" ? 99 : find_rel(t.p(), c.folder);
    int64_t gen = t.p().index_gen;
    Created made = create(t.p(), folder, c.name, c.is_folder);
    EXPECT_EQ(made.error, c.error);
    EXPECT_EQ(made.node >= 0, c.node);
    std::string rel = std::string(c.folder).empty() ? c.name : std::string(c.folder) + "/" + c.name;
    if (c.error == Op_Error::None) {
      EXPECT_TRUE(t.exists(rel));
    }
    bool names_a_folder =
        std::string_view(c.name).empty() || std::string_view(c.name) == "." || std::string_view(c.name) == "..";
    if ((c.error == Op_Error::Bad_Name || c.error == Op_Error::Bad_Target) && !names_a_folder) {
      EXPECT_FALSE(t.exists(rel)) << "nothing on disk";
    }
    if (made.node >= 0) {
      const Node &n = t.p().nodes[size_t(made.node)];
      EXPECT_EQ(find_rel(t.p(), rel), made.node);
      EXPECT_GT(t.p().index_gen, gen);
      EXPECT_EQ(dir_of(t.p(), folder).stamp, t.p().seq.load()) << "the folder is stamped";
      if (c.is_folder) {
        EXPECT_TRUE(n.listed) << "a new folder is known to be empty";
        EXPECT_TRUE(dir_of(t.p(), made.node).children.empty());
      } else {
        EXPECT_GE(n.slot, 0) << "indexed";
        struct stat st;
        ASSERT_EQ(stat(t.disk(rel).c_str(), &st), 0);
        mode_t mask = umask(0);
        umask(mask);
        EXPECT_EQ(st.st_mode & 0777, 0644u & ~mask);
      }
    }
    check_invariants(t.p());
  }
  Ops_Tree t;
  Created in_ignored = create(t.p(), t.out, "a.o", false);
  ASSERT_GE(in_ignored.node, 0);
  EXPECT_TRUE(t.p().nodes[size_t(in_ignored.node)].ignored) << "inside an ignored folder";
  EXPECT_LT(t.p().nodes[size_t(in_ignored.node)].slot, 0);
}

TEST(FileOps, RenameAndMove) {
  struct Case {
    const char *what;
    const char *node;    // root-relative
    const char *folder;  // the new folder
    const char *name;    // the new name, nullptr for a move
    Op_Error error;
    const char *now;  // where the node is found afterwards ("" when it left the tree)
  };
  const Case cases[] = {
      {"a rename", "docs/readme.md", "docs", "intro.md", Op_Error::None, "docs/intro.md"},
      {"onto another file", "docs/readme.md", "docs", "other.md", Op_Error::Exists, "docs/readme.md"},
      {"a folder renamed", "docs/deep", "docs", "deeper", Op_Error::None, "docs/deeper"},
      {"a move", "src/main.c", "docs", nullptr, Op_Error::None, "docs/main.c"},
      {"a folder moved", "docs/deep", "", nullptr, Op_Error::None, "deep"},
      {"a folder into its own subfolder", "docs", "docs/deep", nullptr, Op_Error::Bad_Target, "docs"},
      {"a folder into itself", "docs", "docs", "docs", Op_Error::Bad_Target, "docs"},
      {"a folder moved into itself", "docs", "docs", nullptr, Op_Error::Bad_Target, "docs"},
      {"the root", "", "docs", nullptr, Op_Error::Bad_Target, ""},
      {"into a file", "docs/readme.md", "src/main.c", nullptr, Op_Error::Bad_Target, "docs/readme.md"},
      {"a name with a slash", "docs/readme.md", "docs", "a/b", Op_Error::Bad_Name, "docs/readme.md"},
      {"into a folder not listed", "docs/deep", "later", nullptr, Op_Error::None, ""},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    Ops_Tree t;
    Node_Id node = find_rel(t.p(), c.node), folder = find_rel(t.p(), c.folder);
    ASSERT_GE(node, 0);
    ASSERT_GE(folder, 0);
    std::string before = build_path(t.p(), node, false);
    Op_Error e = c.name ? relocate(t.p(), node, folder, c.name) : move(t.p(), node, folder);
    EXPECT_EQ(e, c.error);
    if (*c.now) {
      EXPECT_EQ(find_rel(t.p(), c.now), node);
    }
    std::string name = c.name ? c.name : before.substr(before.rfind('/') + 1);
    std::string target = std::string(c.folder).empty() ? name : std::string(c.folder) + "/" + name;
    if (e == Op_Error::None) {
      EXPECT_FALSE(t.exists(before));
      EXPECT_TRUE(t.exists(target));
    } else if (node != 0) {
      EXPECT_TRUE(t.exists(before)) << "nothing moved";
    }
    check_invariants(t.p());
  }
}

TEST(FileOps, NothingIsReplaced) {
  // A change of case is no licence to replace: on a case-sensitive file system README.md is a file
  // of its own.
  Ops_Tree t;
  t.tmp.write("docs/README.md", "theirs");
  t.b.file(t.docs, "README.md");
  EXPECT_EQ(relocate(t.p(), t.readme, t.docs, "README.md"), Op_Error::Exists);
  EXPECT_EQ(test_support::read_all(t.disk("docs/readme.md")), "mine");
  EXPECT_EQ(test_support::read_all(t.disk("docs/README.md")), "theirs");

  // Two links to one file are two entries: renaming one onto the other would leave both.
  Ops_Tree linked;
  ASSERT_EQ(link(linked.disk("docs/readme.md").c_str(), linked.disk("docs/README.md").c_str()), 0);
  linked.b.file(linked.docs, "README.md");
  EXPECT_EQ(relocate(linked.p(), linked.readme, linked.docs, "README.md"), Op_Error::Exists);
  EXPECT_TRUE(linked.exists("docs/readme.md"));

  // The same name again is one entry under one spelling: nothing changes.
  Ops_Tree same;
  EXPECT_EQ(relocate(same.p(), same.readme, same.docs, "readme.md"), Op_Error::None);
  EXPECT_EQ(test_support::read_all(same.disk("docs/readme.md")), "mine");
  check_invariants(same.p());
}

TEST(FileOps, MoveIntoTheParentTouchesNothing) {
  Ops_Tree t;
  std::filesystem::remove(t.disk("docs/readme.md"));  // any disk access would fail now
  EXPECT_EQ(move(t.p(), t.readme, t.docs), Op_Error::None);
  EXPECT_EQ(dir_of(t.p(), t.docs).stamp, 0) << "not stamped";
  EXPECT_EQ(relocate(t.p(), t.readme, t.docs, "x.md"), Op_Error::Not_Found);
  EXPECT_EQ(find_rel(t.p(), "docs/readme.md"), t.readme) << "a failure leaves the tree";
}

TEST(FileOps, IgnoredFlagFollowsTheMove) {
  Ops_Tree t;
  std::filesystem::create_directories(t.tmp.path / "out/gen");
  t.tmp.write("out/gen/a.c", "");
  Node_Id gen = t.b.add(t.out, "gen", Node_Kind::Dir, false, true);
  t.p().nodes[size_t(gen)].listed = true;
  Node_Id a = t.b.add(gen, "a.c", Node_Kind::File, false, true);
  ASSERT_EQ(move(t.p(), gen, t.src), Op_Error::None);
  EXPECT_FALSE(t.p().nodes[size_t(gen)].ignored);
  ASSERT_EQ(t.p().queue.size(), 1u) << "relisted with a crawl for its new place";
  EXPECT_EQ(t.p().queue[0].path, "src/gen");
  EXPECT_TRUE(t.p().queue[0].crawl);
  (void)a;
  check_invariants(t.p());
}

TEST(FileOps, ErrorNumbers) {
  const std::pair<int, Op_Error> cases[] = {
      {EPERM, Op_Error::Permission},      {EACCES, Op_Error::Permission}, {EROFS, Op_Error::Permission},
      {ENOENT, Op_Error::Not_Found},      {EEXIST, Op_Error::Exists},     {ENOTEMPTY, Op_Error::Exists},
      {ENOTDIR, Op_Error::Bad_Target},    {EISDIR, Op_Error::Bad_Target}, {EINVAL, Op_Error::Bad_Target},
      {ENAMETOOLONG, Op_Error::Bad_Name}, {EXDEV, Op_Error::Other},       {EIO, Op_Error::Other},
      {ENOSPC, Op_Error::Other},
  };
  for (auto [e, want] : cases) EXPECT_EQ(op_error_of(e), want) << strerror(e);
}

TEST(FileOps, AsAnOrdinaryUser) {
  if (geteuid() != 0)
    GTEST_SKIP() << "needs root to drop";
  Ops_Tree t;  // made by root: an ordinary user may read it but not change it
  std::string failure = test_support::run_unprivileged([&] {
    std::string out;
    if (create(t.p(), t.src, "new.c", false).error != Op_Error::Permission)
      out += "create in a folder of another user; ";
    if (create(t.p(), t.src, "dir", true).error != Op_Error::Permission)
      out += "mkdir there; ";
    if (relocate(t.p(), t.main_c, t.src, "x.c") != Op_Error::Permission)
      out += "rename there; ";
    if (find_rel(t.p(), "src/main.c") != t.main_c)
      out += "the tree changed; ";
    return out;
  });
  EXPECT_EQ(failure, "");
}

TEST(FileOps, AStaleListingIsDiscarded) {
  Ops_Tree t;
  int64_t listing_seq = t.p().seq.fetch_add(1) + 1;  // a listing of src started before the create
  Created made = create(t.p(), t.src, "util.c", false);
  ASSERT_GE(made.node, 0);
  dir_of(t.p(), t.src).pending = 1;
  t.b.post("src", {project_test::file_entry("main.c")}, listing_seq);
  t.b.upkeep();
  EXPECT_EQ(find_rel(t.p(), "src/util.c"), made.node) << "the older listing did not remove it";
  // The event's relist comes after the change and holds the file: still one node.
  dir_of(t.p(), t.src).pending = 1;
  t.b.post("src", {project_test::file_entry("main.c"), project_test::file_entry("util.c")}, t.p().seq.fetch_add(1) + 1);
  t.b.upkeep();
  EXPECT_EQ(t.b.child_names(t.src), (std::vector<std::string>{"main.c", "util.c"}));
  EXPECT_EQ(find_rel(t.p(), "src/util.c"), made.node);
  check_invariants(t.p());
}

}
