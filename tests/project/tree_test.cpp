// The tree's tables: sibling order, child and path lookup, path building and the index; a seeded
// model test of node creation and removal against a plain tree of paths.
#include "bare_project.h"

#include <gtest/gtest.h>

#include <map>
#include <unistd.h>
#include <random>

namespace {

using project::Node_Id;
using project::Node_Kind;
using project_test::Bare_Project;

TEST(Tree, SiblingOrder) {
  // The folder comes first although its name sorts after a and b. Among the files, a9 precedes a10
  // because digit runs compare as numbers, and B precedes b because equal folded names fall back
  // to bytes.
  std::vector<project::Entry> e = {project_test::file_entry("b"),   project_test::file_entry("B"),
                                   project_test::file_entry("a10"), project_test::file_entry("a9"),
                                   project_test::file_entry("A"),   project_test::dir_entry("dir")};
  std::sort(e.begin(), e.end(), project::entry_less);
  std::vector<std::string> names;
  for (auto &x : e) names.push_back(x.name);
  EXPECT_EQ(names, (std::vector<std::string>{"dir", "A", "a9", "a10", "B", "b"}));

  // The wanted results are exactly -1, 0 or 1, and each pair is also asked the other way round for
  // the negated answer. In a2b against a10a the numbers 2 and 10 decide before the later letters
  // count. The byte 0xff is 255 and sorts after 'a'; read as a signed char it would be -1 and sort
  // before it.
  struct {
    const char *a, *b;
    int want;
  } cases[] = {
      {"x01", "x1", -1},      // leading zeros tie on value, then bytes decide
      {"file", "file1", -1},  // fewer bytes left
      {"a", "Z", -1},         // case folded
      {"Z", "z", -1},         // then bytes: upper case first
      {"007", "7", -1},      {"file9", "file10", -1}, {"a2b", "a10a", -1}, {"\xff", "a", 1},  // unsigned bytes
      {"same", "same", 0},
  };
  for (auto &c : cases) {
    EXPECT_EQ(project::node_cmp(Node_Kind::File, c.a, Node_Kind::File, c.b), c.want) << c.a << " vs " << c.b;
    EXPECT_EQ(project::node_cmp(Node_Kind::File, c.b, Node_Kind::File, c.a), -c.want) << c.b << " vs " << c.a;
  }
  EXPECT_EQ(project::node_cmp(Node_Kind::Dir, "z", Node_Kind::File, "a"), -1);
}

TEST(Tree, LookupAndPaths) {
  Bare_Project b("/w/p");
  Node_Id readme = b.file(0, "README");
  Node_Id a = b.dir(0, "a");
  Node_Id ab = b.file(a, "b");
  // Folding case matters only for the order of siblings; a lookup compares the names exactly.
  EXPECT_EQ(project::find_child(b.p, 0, "readme"), -1) << "names differing in case are different";
  EXPECT_EQ(project::find_child(b.p, 0, "README"), readme);
  EXPECT_EQ(project::find_child(b.p, readme, "x"), -1) << "a file has no children";

  // The empty path and the root's own path give node 0. Empty and "." components are skipped, but
  // ".." is not resolved. /w/px/a and /w/pa share leading text with the root without matching it
  // as whole components, so they lie outside.
  struct {
    const char *path;
    Node_Id want;
  } finds[] = {
      {"/w/p", 0},    {"/w/p/", 0},    {"", 0},       {"/w/p/a/b", ab}, {"a/./b", ab},    {"a//b/", ab},
      {"a/../b", -1}, {"/w/px/a", -1}, {"/w/pa", -1}, {"/w", -1},       {"README/x", -1}, {"/w/p/README", readme},
  };
  for (auto &f : finds) EXPECT_EQ(project::find(b.p, f.path), f.want) << f.path;
  EXPECT_EQ(project::find_rel(b.p, "a/b"), ab);

  EXPECT_EQ(project::build_path(b.p, 0, true), "/w/p");
  EXPECT_EQ(project::build_path(b.p, 0, false), "");
  EXPECT_EQ(project::build_path(b.p, ab, true), "/w/p/a/b");
  EXPECT_EQ(project::build_path(b.p, ab, false), "a/b");
  // Removal takes two steps: the node leaves its parent's children, then its subtree is freed.
  // Afterwards the freed id, one past the table and a negative one all give an empty path.
  project::unlink_child(b.p, a, ab);
  project::remove_subtree(b.p, ab);
  EXPECT_EQ(project::build_path(b.p, ab, true), "") << "a freed id";
  EXPECT_EQ(project::build_path(b.p, 99, true), "");
  EXPECT_EQ(project::build_path(b.p, -1, false), "");
}

TEST(Tree, FileSystemRootKeepsItsSlash) {
  project::Open_Root r = project::open_root("//");
  ASSERT_EQ(r.error, project::Open_Error::None);
  EXPECT_EQ(r.path, "/");
  ::close(r.fd);
  // This root path already ends in a slash, so joining a child must not add another: the results
  // are /usr and /usr/bin, not //usr.
  Bare_Project b("/");
  Node_Id usr = b.dir(0, "usr");
  Node_Id bin = b.dir(usr, "bin");
  EXPECT_EQ(project::build_path(b.p, 0, true), "/");
  EXPECT_EQ(project::build_path(b.p, usr, true), "/usr");
  EXPECT_EQ(project::build_path(b.p, bin, true), "/usr/bin");
  EXPECT_EQ(project::find(b.p, "/"), 0);
  EXPECT_EQ(project::find(b.p, "/usr/bin"), bin);
  EXPECT_EQ(project::find(b.p, "//usr"), usr) << "empty components are skipped, as in a//b";
}

TEST(Tree, UnindexKeepsEverySlot) {
  Bare_Project b;
  std::vector<Node_Id> files;
  for (int i = 0; i < 9; i++) files.push_back(b.file(0, "f" + std::to_string(i)));
  for (int drop : {4, 0, 6}) {
    // Unindexing leaves the file in the tree and only sets its slot to -1. The three drops hit
    // different places, so entries that have to move get exercised.
    project::unindex_file(b.p, files[size_t(drop)]);
    EXPECT_EQ(b.p.nodes[size_t(files[size_t(drop)])].slot, -1);
  }
  EXPECT_EQ(b.p.index.size(), 6u);
  // Index and nodes must point at each other: the node at position i carries slot i. An entry
  // moved into a gap without its slot being updated would fail here.
  for (size_t i = 0; i < b.p.index.size(); i++) EXPECT_EQ(b.p.nodes[size_t(b.p.index[i])].slot, int32_t(i));
}

TEST(Tree, OpenRootErrors) {
  EXPECT_EQ(project::open_root("/no/such/folder").error, project::Open_Error::Not_Found);
  EXPECT_EQ(project::open_root("/etc/hostname").error, project::Open_Error::Not_Dir);
}

// The plain tree: path → what the node should be.
struct Plain {
  Node_Kind kind;
  bool link, ignored;
};

// Each step applies one random operation to the real tree and its expected effect to the plain
// map, then check compares the two. The map is keyed by root-relative path and has no entry for
// the root. The seed decides the whole sequence, so a failing seed can be run again.
struct Model_Run {
  std::mt19937 rng;
  Bare_Project b;
  std::map<std::string, Plain> plain;

  explicit Model_Run(unsigned seed) : rng(seed) {}
  // Returns 0 to n - 1, so n must be at least 1; zero would wrap to the largest size_t. The lists
  // from live meet this because the root is never removed.
  size_t pick(size_t n) { return std::uniform_int_distribution<size_t>(0, n - 1)(rng); }

  std::vector<Node_Id> live(bool folders_only) {
    std::vector<Node_Id> out;
    for (size_t id = 0; id < b.p.nodes.size(); id++)
      if (project::valid(b.p, Node_Id(id)) && (!folders_only || b.p.nodes[id].kind == Node_Kind::Dir))
        out.push_back(Node_Id(id));
    return out;
  }
  void forget_below(const std::string &path) {
    // The slash keeps neighbours with a longer name: of a, a/b and a1, forgetting below a drops
    // just a/b. Keys with a common prefix are adjacent in the map, so the walk stops at the first
    // one without it.
    std::string prefix = path + "/";
    for (auto it = plain.lower_bound(prefix); it != plain.end() && it->first.rfind(prefix, 0) == 0;)
      it = plain.erase(it);
  }

  void step() {
    // Several names differ only in case or leading zeros, such as a and A or a1 and a01, so
    // siblings often need the last tie-break. The final one is not valid UTF-8.
    const char *names[] = {"a", "A", "b", "a1", "a01", "a10", "Z", "z", "x y", "\xc3\xa9", "\xff"};
    switch (pick(6)) {
    case 0:
    case 1: {  // create
      std::vector<Node_Id> dirs = live(true);
      Node_Id parent = dirs[pick(dirs.size())];
      std::string name = names[pick(std::size(names))];
      if (project::find_child(b.p, parent, name) >= 0)
        return;
      // A child of an ignored folder is made ignored as well; elsewhere one in five is.
      bool parent_ignored = b.p.nodes[size_t(parent)].ignored;
      project::Entry e{name, pick(3) == 0 ? Node_Kind::Dir : Node_Kind::File, pick(5) == 0,
                       parent_ignored || pick(5) == 0};
      Plain what{e.kind, e.link, e.ignored};
      bool crawl = !project::in_link(b.p, parent) && pick(2) == 0;
      Node_Id id = project::create_node(b.p, parent, e, crawl);
      project::link_child(b.p, parent, id);
      if (what.kind == Node_Kind::Dir)
        project::dir_of(b.p, id).pending = 0;  // no scanner answers here
      plain[project::build_path(b.p, id, false)] = what;
      break;
    }
    case 2: {  // remove
      std::vector<Node_Id> all = live(false);
      Node_Id n = all[pick(all.size())];
      if (n == 0)
        return;
      // The path is taken before the removal, since build_path gives an empty string for a freed
      // id.
      std::string path = project::build_path(b.p, n, false);
      project::unlink_child(b.p, b.p.nodes[size_t(n)].parent, n);
      project::remove_subtree(b.p, n);
      plain.erase(path);
      forget_below(path);
      break;
    }
    case 3: {  // unload
      std::vector<Node_Id> dirs = live(true);
      Node_Id d = dirs[pick(dirs.size())];
      std::string path = project::build_path(b.p, d, false);
      // Unloading drops what is below the folder but keeps the folder. The root's relative path is
      // empty and would give the prefix "/", which matches no key, so that case clears the whole
      // map.
      project::unload(b.p, d);
      if (path.empty())
        plain.clear();
      else
        forget_below(path);
      break;
    }
    default: {  // set_ignored
      std::vector<Node_Id> all = live(false);
      Node_Id n = all[pick(all.size())];
      if (n == 0)
        return;
      bool ignored = pick(2) == 0;
      std::string path = project::build_path(b.p, n, false);
      bool was = b.p.nodes[size_t(n)].ignored;
      project::set_ignored(b.p, n, ignored, pick(2) == 0);
      // No scanner runs here, so the work that set_ignored may have queued is discarded and the
      // folders are marked idle again before the next step.
      b.p.pending_jobs.clear();
      for (auto &d : b.p.dirs) d.pending = 0, d.requested = project::Relist_Mode::None;
      plain[path].ignored = ignored;
      // Only a folder that turns from kept to ignored loses its contents. One that was already
      // ignored keeps them, and turning a folder back to kept neither restores entries nor changes
      // the flags of those below it.
      if (ignored && !was && plain[path].kind == Node_Kind::Dir)
        forget_below(path);
      break;
    }
    }
  }

  // Each live node must be in the map with the same properties, and its absolute path must lead
  // back to the same id, so no two nodes share a path. With equal counts, the map then can't hold
  // anything the tree lacks. The loop starts at 1 to leave out the root.
  void check() {
    project_test::check_invariants(b.p);
    size_t live_count = 0;
    for (size_t id = 1; id < b.p.nodes.size(); id++) {
      if (!project::valid(b.p, Node_Id(id)))
        continue;
      live_count++;
      std::string path = project::build_path(b.p, Node_Id(id), false);
      auto it = plain.find(path);
      ASSERT_NE(it, plain.end()) << path << " is in the plain tree";
      const project::Node &n = b.p.nodes[id];
      ASSERT_EQ(n.kind, it->second.kind) << path;
      ASSERT_EQ(n.link, it->second.link) << path;
      ASSERT_EQ(n.ignored, it->second.ignored) << path;
      ASSERT_EQ(project::find(b.p, project::build_path(b.p, Node_Id(id), true)), Node_Id(id)) << path;
    }
    ASSERT_EQ(live_count, plain.size());
  }
};

TEST(Tree, SeededModel) {
  for (unsigned seed = 1; seed <= 40; seed++) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    Model_Run m(seed);
    for (int i = 0; i < 400; i++) {
      m.step();
      m.check();
      // A failed ASSERT in check only returns from check, so both loops have to be left here, or
      // every later step would report the same difference again.
      if (testing::Test::HasFatalFailure())
        return;
    }
  }
}

}
