// Crawls of real trees by the four scanner threads, against the listings of git, fd, ripgrep and
// find; links, names of any bytes, deep trees and deep roots; the root deleted, renamed, trashed and
// recreated; closing while the threads wait or crawl.
#include "bare_project.h"
#include "live_project.h"
#include "random_tree.h"
#include "run_program.h"
#include "support/temp_dir.h"
#include "support/unprivileged.h"

#include "project/file_ops.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using project_test::Live_Project;
using test_support::Temp_Dir;

// Tests each part between slashes: for src/.git/config that is src and then .git, which ends the
// search. At the last part `slash` is npos and substr cuts the count down to what is left.
bool hidden_component(const std::string &path) {
  size_t start = 0;
  for (;;) {
    size_t slash = path.find('/', start);
    if (project::is_hidden(path.substr(start, slash - start)))
      return true;
    if (slash == std::string::npos)
      return false;
    start = slash + 1;
  }
}

std::set<std::string> reference(const std::vector<std::string> &args, const std::string &cwd,
                                const std::vector<std::string> &env) {
  project_test::Program_Run run = project_test::run_program(args, cwd, env);
  // Status 1 is accepted because rg exits with it when it has no file to list, which random rules
  // can bring about.
  EXPECT_TRUE(run.status == 0 || run.status == 1) << args[0] << " did not run";
  // The tools may list names that the crawl leaves out, .DS_Store for one, so paths with such a
  // part are dropped before comparing.
  return project_test::listed_paths(run.out, hidden_component);
}

void expect_same(const std::set<std::string> &mine, const std::set<std::string> &theirs, const char *who) {
  // Shared by both loops, so one mismatch reports at most 8 paths in all, however far the two sets
  // differ.
  size_t shown = 0;
  for (const std::string &p : theirs)
    if (!mine.count(p) && shown++ < 8)
      ADD_FAILURE() << who << " lists '" << p << "', the index does not";
  for (const std::string &p : mine)
    if (!theirs.count(p) && shown++ < 8)
      ADD_FAILURE() << "the index holds '" << p << "', " << who << " does not";
}

// Names and patterns overlap so that the random rules hit something: x0? matches x01, *.o matches
// o.o, and tmp/ matches tmp only when it is a folder.
const char *const CRAWL_NAMES[] = {"a", "b", "log", "tmp", "x1", "x01", "B", "\xc3\xa9", "build", "o.o"};
const char *const CRAWL_PATTERNS[] = {"*.log", "tmp/", "/a",   "b*",   "!blog", "**/x1",
                                      "build", "*.o",  "a/**", "!tmp", "o.*",   "x0?"};

// All choices are drawn from one seeded sequence, so a seed named by SCOPED_TRACE gives the same
// tree again, and an added or moved draw changes the trees of the seeds in use.
struct Crawl_Gen : project_test::Seeded, project_test::Random_Tree {
  explicit Crawl_Gen(unsigned seed) : Seeded(seed) {}
  std::string name() {
    std::string n = CRAWL_NAMES[pick(std::size(CRAWL_NAMES))];
    if (chance(60))
      n += std::to_string(pick(30));
    if (chance(20))
      n += ".log";
    return n;
  }
  std::string rules() {
    std::string text;
    for (size_t i = 0, n = 1 + pick(4); i < n; i++)
      text += std::string(CRAWL_PATTERNS[pick(std::size(CRAWL_PATTERNS))]) + "\n";
    return text;
  }
};

struct Crawl_Env {
  Temp_Dir tmp;
  std::string root, home, xdg;
  std::vector<std::string> env;
  Crawl_Env() {
    // The resolved path is needed since the temporary folder may itself be reached through a link;
    // tests compare p->root and built paths with these strings.
    std::string base = std::filesystem::canonical(tmp.path).string();
    root = base + "/top", home = base + "/home", xdg = base + "/xdg";
    for (const std::string &d : {root, home, xdg}) std::filesystem::create_directories(d);
    env = project_test::reference_env(home, xdg);
  }
};

void grow(Crawl_Gen &g, Crawl_Env &e, const char *ignore_file) {
  project_test::grow_tree(g, g, e.tmp, "top", 4 + g.pick(10), 20 + g.pick(60), 6, [&] { return g.name(); });
  if (ignore_file)
    for (const std::string &d : g.folders)
      if (g.chance(40))
        e.tmp.write("top/" + d + "/" + ignore_file, g.rules());
  if (ignore_file)
    e.tmp.write(std::string("top/") + ignore_file, g.rules());
  // Written in every tree, with or without rules: these names are hidden, so finding one in the
  // index fails the comparison. Without a folder to put it in, CVS goes below a.
  e.tmp.write("top/.DS_Store", "");
  e.tmp.write("top/" + (g.folders.empty() ? std::string("a") : g.folders[0]) + "/CVS/x", "");
}

size_t files_below(const std::string &root) {
  size_t n = 0;
  for (auto &e : std::filesystem::recursive_directory_iterator(root))
    n += e.is_regular_file() && !hidden_component(e.path().string().substr(root.size() + 1)) ? 1 : 0;
  return n;
}

TEST(Crawl, GitignoreTreesEqualGit) {
  size_t trees_with_ignored_files = 0;
  for (unsigned seed = 1; seed <= 12; seed++) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    Crawl_Env e;
    ASSERT_EQ(project_test::run_program({"git", "init", "-q"}, e.root, e.env).status, 0);
    Crawl_Gen g(seed);
    grow(g, e, ".gitignore");
    // The project gets the home and xdg folders that e.env gives git, so both read the same user
    // configuration.
    Live_Project lp(e.root, e.home, e.xdg);
    ASSERT_TRUE(lp.p);
    ASSERT_TRUE(lp.crawl_done());
    std::set<std::string> theirs =
        reference({"git", "ls-files", "-z", "--others", "--exclude-standard"}, e.root, e.env);
    expect_same(lp.indexed(), theirs, "git ls-files");
    trees_with_ignored_files += theirs.size() < files_below(e.root) ? 1 : 0;
  }
  EXPECT_GE(trees_with_ignored_files, 8u) << "the generated rules ignore something";
}

TEST(Crawl, IgnoreFilesEqualFdAndRipgrep) {
  for (unsigned seed = 1; seed <= 8; seed++) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    Crawl_Env e;
    // fd and rg heed .gitignore only inside a repository, so the even seeds need one.
    ASSERT_EQ(project_test::run_program({"git", "init", "-q"}, e.root, e.env).status, 0);
    Crawl_Gen g(seed);
    // Odd seeds put .ignore files in the tree and a .gitignore at the top, so the two kinds can
    // contradict each other; even seeds have .gitignore alone.
    grow(g, e, seed % 2 ? ".ignore" : ".gitignore");
    if (seed % 2)
      e.tmp.write("top/.gitignore", g.rules());
    Live_Project lp(e.root, e.home, e.xdg);
    ASSERT_TRUE(lp.crawl_done());
    std::set<std::string> mine = lp.indexed();
    expect_same(mine, reference({"fdfind", "-H", "-tf", "-0"}, e.root, e.env), "fdfind");
    expect_same(mine, reference({"rg", "--files", "--hidden", "--null"}, e.root, e.env), "rg");
  }
}

TEST(Crawl, PlainTreeEqualsFind) {
  Crawl_Env e;
  Crawl_Gen g(7);
  grow(g, e, nullptr);
  Live_Project lp(e.root, e.home, e.xdg);
  ASSERT_TRUE(lp.crawl_done());
  expect_same(lp.indexed(), reference({"find", ".", "-type", "f", "-print0"}, e.root, e.env), "find");
}

TEST(Crawl, NestedRepositoryAndFolderLinks) {
  Crawl_Env e;
  auto git = [&](const std::string &dir) {
    ASSERT_EQ(project_test::run_program({"git", "init", "-q"}, dir, e.env).status, 0);
  };
  git(e.root);
  e.tmp.write("top/.gitignore", "*.log\n");
  e.tmp.write("top/keep.txt", "");
  e.tmp.write("top/drop.log", "");
  e.tmp.write("top/sub/.gitignore", "*.txt\n");
  e.tmp.write("top/sub/a.txt", "");
  e.tmp.write("top/sub/b.log", "");
  e.tmp.write("top/sub/c.c", "");
  // The inner repository starts afresh: the outer *.log does not reach into it, so sub/b.log is
  // listed, while sub/a.txt falls to its own *.txt.
  git(e.root + "/sub");
  std::filesystem::create_directories(e.root + "/real/inner");
  e.tmp.write("top/real/inner/f", "");
  std::filesystem::create_directory_symlink("real", e.root + "/dirlink");
  // Points at its own folder: a crawl that followed links would find loop/loop and so on.
  std::filesystem::create_directory_symlink(".", e.root + "/real/loop");
  std::filesystem::create_symlink("nowhere", e.root + "/dangling");
  std::filesystem::create_symlink("keep.txt", e.root + "/filelink");

  Live_Project lp(e.root, e.home, e.xdg);
  ASSERT_TRUE(lp.crawl_done()) << "a link loop ends";
  std::set<std::string> mine = lp.indexed();
  // git shows the nested repository as one "sub/" entry and a folder link as a file.
  std::set<std::string> outer = reference({"git", "ls-files", "-z", "--others", "--exclude-standard"}, e.root, e.env);
  // erase gives the number removed, so each line also checks that git did list the entry before it
  // is taken out.
  EXPECT_TRUE(outer.erase("sub/"));
  EXPECT_TRUE(outer.erase("dirlink"));
  EXPECT_TRUE(outer.erase("real/loop"));
  for (const std::string &s :
       reference({"git", "ls-files", "-z", "--others", "--exclude-standard"}, e.root + "/sub", e.env))
    outer.insert("sub/" + s);
  expect_same(mine, outer, "git ls-files, inner and outer");

  project::Node_Id dl = project::find_rel(*lp.p, "dirlink");
  ASSERT_GE(dl, 0);
  EXPECT_EQ(lp.p->nodes[size_t(dl)].kind, project::Node_Kind::Dir);
  EXPECT_TRUE(lp.p->nodes[size_t(dl)].link);
  EXPECT_FALSE(lp.p->nodes[size_t(dl)].listed) << "a folder link is never crawled";
  project::Node_Id dang = project::find_rel(*lp.p, "dangling");
  ASSERT_GE(dang, 0);
  EXPECT_EQ(lp.p->nodes[size_t(dang)].kind, project::Node_Kind::File);
  EXPECT_TRUE(lp.p->nodes[size_t(dang)].link);

  // Opening the link by hand lists it, and nothing below it joins the index.
  project::load(*lp.p, dl);
  ASSERT_TRUE(lp.crawl_done());
  EXPECT_TRUE(lp.p->nodes[size_t(dl)].listed);
  EXPECT_GE(project::find_rel(*lp.p, "dirlink/inner"), 0);
  EXPECT_EQ(lp.indexed(), mine);
  project_test::check_invariants(*lp.p);
}

// git never takes a link for a folder: "name/" patterns pass over a link to a folder, which is why
// a repository can track such a link under a folder pattern. Every node's ignored flag, for links
// to folders, to files and to nothing beside real folders and files, is git's own verdict; a link
// moved by the program under such a name keeps it.
TEST(Crawl, LinksToFoldersAreJudgedAsGitJudgesThem) {
  Crawl_Env e;
  auto git = [&](std::vector<std::string> args) {
    args.insert(args.begin(), "git");
    return project_test::run_program(args, e.root, e.env);
  };
  ASSERT_EQ(git({"init", "-q"}).status, 0);
  e.tmp.write("top/.gitignore", "vendor/\n*.d/\nlib\ndocs/\n/moved/\nsub/**/deep/\n");
  e.tmp.write("top/real/f", "");
  e.tmp.write("top/real/deep/g", "");
  e.tmp.write("top/sub/vendor/x", "");
  e.tmp.write("top/sub/lib/x", "");
  e.tmp.write("top/out.d/x", "");
  e.tmp.write("top/sub/a/deep/x", "");
  e.tmp.write("top/sub/b/y", "");
  namespace fs = std::filesystem;
  fs::create_directory_symlink("real", e.root + "/vendor");
  fs::create_directory_symlink("../real", e.root + "/sub/cache.d");
  fs::create_directory_symlink("../../real", e.root + "/sub/a/deep2");
  fs::create_directory_symlink("../../real/deep", e.root + "/sub/b/deep");
  fs::create_directory_symlink("real", e.root + "/lib");
  fs::create_directory_symlink("real", e.root + "/to-move");
  fs::create_symlink("nowhere", e.root + "/docs");
  fs::create_symlink("real/f", e.root + "/filelink.d");
  // The links git does not ignore can be added without force: a tracked link to a folder.
  ASSERT_EQ(git({"add", "vendor", "sub/cache.d", "sub/b/deep", "docs", "filelink.d"}).status, 0);
  ASSERT_NE(git({"add", "lib"}).status, 0) << "git ignores a link named by a plain pattern";

  Live_Project lp(e.root, e.home, e.xdg);
  ASSERT_TRUE(lp.p);
  ASSERT_TRUE(lp.crawl_done());
  project::Node_Id moving = project::find_rel(*lp.p, "to-move");
  ASSERT_GE(moving, 0);
  // After the move the link is called `moved`, the name in the pattern /moved/. That pattern asks
  // for a folder, so the link must stay unignored, and the loop below checks it with the rest.
  ASSERT_EQ(project::relocate(*lp.p, moving, 0, "moved"), project::Op_Error::None);
  ASSERT_TRUE(lp.crawl_done());

  std::vector<std::string> paths;
  // Id 0 is the root, which has no relative path to ask git about; valid passes over freed places
  // in nodes.
  for (size_t id = 1; id < lp.p->nodes.size(); id++)
    if (project::valid(*lp.p, project::Node_Id(id)))
      paths.push_back(project::build_path(*lp.p, project::Node_Id(id), false));
  std::string input;
  // With -z git expects a NUL after each name. It is added as a char, since a string literal
  // holding it would append nothing.
  for (const std::string &p : paths) input += p + '\0';
  // Without --no-index git would stay silent on the paths added above, because a tracked path does
  // not count as ignored.
  project_test::Program_Run run =
      project_test::run_program({"git", "check-ignore", "--no-index", "-z", "--stdin"}, e.root, e.env, input);
  ASSERT_TRUE(run.status == 0 || run.status == 1);
  std::vector<std::string> named = project_test::nul_fields(run.out);
  std::set<std::string> theirs(named.begin(), named.end());
  // A path counts as ignored when git named it or a folder above it: sub/a/deep/x is looked up
  // whole, then as sub/a/deep, sub/a and sub. The test for end == 0 keeps end - 1 from wrapping
  // round.
  auto git_says = [&](const std::string &path) {
    for (size_t end = path.size(); end != std::string::npos;
         end = end == 0 ? std::string::npos : path.rfind('/', end - 1))
      if (end > 0 && theirs.count(path.substr(0, end)))
        return true;
    return false;
  };
  size_t links = 0;
  for (const std::string &p : paths) {
    project::Node_Id id = project::find_rel(*lp.p, p);
    const project::Node &n = lp.p->nodes[size_t(id)];
    links += n.link ? 1 : 0;
    EXPECT_EQ(n.ignored, git_says(p)) << "'" << p << "'" << (n.link ? " (a link)" : "");
  }
  // These are vendor, lib, docs, filelink.d, the moved link, sub/cache.d, sub/a/deep2 and
  // sub/b/deep; a lower number would mean that a link was missed.
  EXPECT_EQ(links, 8u);
  EXPECT_TRUE(theirs.count("lib")) << "a plain pattern names links too";
  EXPECT_FALSE(theirs.count("vendor"));
}

// A folder the user may not read is marked so, not left looking empty: mode 000 and mode 0300
// (enter, not list) alike; a folder inside an ignored one is never listed, so never marked; once
// readable, its next listing clears the mark and brings its files. Run as an ordinary user: root
// reads every folder.
TEST(Crawl, UnreadableFoldersAreMarkedUntilTheyCanBeRead) {
  Crawl_Env e;
  e.tmp.write("top/.gitignore", "build/\n");
  e.tmp.write("top/ok/a", "");
  e.tmp.write("top/locked/x", "");
  e.tmp.write("top/sub/noread/y", "");
  e.tmp.write("top/build/locked2/z", "");
  // The child may change the mode of the folder it owns.
  ASSERT_EQ(chown((e.root + "/locked").c_str(), test_support::NOBODY_UID, test_support::NOBODY_GID), 0);
  for (const char *f : {"/locked", "/build/locked2"}) ASSERT_EQ(chmod((e.root + f).c_str(), 0), 0);
  ASSERT_EQ(chmod((e.root + "/sub/noread").c_str(), 0300), 0);
  // The body runs in a child process, where a failed EXPECT would not reach this test, so it
  // gathers its findings in a string and returns them; an empty string means success.
  std::string failure = test_support::run_unprivileged([&]() -> std::string {
    Live_Project lp(e.root, e.home, e.xdg);
    if (!lp.p || !lp.crawl_done())
      return "no crawl";
    std::string out;
    // A folder without a node counts as not marked, so a lost folder fails the first loop but
    // passes the second.
    auto marked = [&](const char *rel) {
      project::Node_Id id = project::find_rel(*lp.p, rel);
      return id >= 0 && lp.p->nodes[size_t(id)].unreadable;
    };
    for (const char *rel : {"locked", "sub/noread"})
      if (!marked(rel))
        out += std::string(rel) + " not marked; ";
    for (const char *rel : {"ok", "sub", "build"})
      if (marked(rel))
        out += std::string(rel) + " marked; ";
    if (lp.indexed() != std::set<std::string>{".gitignore", "ok/a"})
      out += "the index holds more than the readable files; ";
    if (project::find_rel(*lp.p, "build/locked2") >= 0)
      out += "the ignored folder was listed; ";

    chmod((e.root + "/locked").c_str(), 0755);
    // load takes only unlisted folders, so this also shows that the failed listing did not set
    // `listed`.
    project::load(*lp.p, project::find_rel(*lp.p, "locked"));
    if (!lp.crawl_done())
      return out + "no second crawl";
    if (marked("locked"))
      out += "still marked once readable; ";
    if (!lp.indexed().count("locked/x"))
      out += "locked/x not found once readable; ";
    return out;
  });
  chmod((e.root + "/sub/noread").c_str(), 0755);
  chmod((e.root + "/build/locked2").c_str(), 0755);
  EXPECT_EQ(failure, "");
}

TEST(Crawl, HiddenNamesAndIgnoredFolders) {
  Crawl_Env e;
  for (const char *name : {".git/config", ".DS_Store", "Thumbs.db", ".svn/x", ".hg/x", "CVS/x", ".GIT/x", "cvs",
                           "build/.gitignore", "build/keep", "build/sub/f", "src/main.c"})
    e.tmp.write(std::string("top/") + name, "");
  e.tmp.write("top/.gitignore", "build/\n");
  // Were this file read, build/keep would come out unignored. git does not let a file back in when
  // its folder is ignored, and the crawl must follow that even once build is opened by hand.
  e.tmp.write("top/build/.gitignore", "!keep\n");
  Live_Project lp(e.root, e.home, e.xdg);
  ASSERT_TRUE(lp.crawl_done());
  // Hidden names are matched with their case: .GIT/x and the file cvs are indexed, while
  // .git/config and CVS/x are not.
  EXPECT_EQ(lp.indexed(), (std::set<std::string>{".GIT/x", ".gitignore", "cvs", "src/main.c"}));
  EXPECT_EQ(project::find_rel(*lp.p, ".git"), -1);
  project::Node_Id build = project::find_rel(*lp.p, "build");
  ASSERT_GE(build, 0);
  EXPECT_TRUE(lp.p->nodes[size_t(build)].ignored);
  EXPECT_FALSE(lp.p->nodes[size_t(build)].listed) << "an ignored folder is not crawled";
  project::load(*lp.p, build);
  ASSERT_TRUE(lp.crawl_done());
  ASSERT_TRUE(lp.p->nodes[size_t(build)].listed);
  for (const char *name : {"build/.gitignore", "build/keep", "build/sub"}) {
    project::Node_Id id = project::find_rel(*lp.p, name);
    ASSERT_GE(id, 0) << name;
    EXPECT_TRUE(lp.p->nodes[size_t(id)].ignored) << name << ": the folder's own rules are not read";
  }
  EXPECT_EQ(lp.indexed().size(), 4u);
  project_test::check_invariants(*lp.p);
}

TEST(Crawl, NamesOfAnyBytesRoundTrip) {
  Crawl_Env e;
  std::vector<std::string> names;
  // A name cannot hold the byte 0 or a slash. The 253 names made here and the six below share one
  // folder, so each must stay distinct and intact through listing, sorting and lookup.
  for (int c = 1; c < 256; c++)
    if (c != '/' && c != '.')
      names.push_back(std::string(1, char(c)) + "n");
  names.push_back("...");
  names.push_back("a\nb");
  names.push_back(" lead");
  names.push_back("trail ");
  names.push_back("\xff\xfe");
  names.push_back(std::string(255, 'x'));
  for (const std::string &n : names) e.tmp.write("top/d/" + n, "");
  Live_Project lp(e.root);
  ASSERT_TRUE(lp.crawl_done());
  EXPECT_EQ(lp.p->index.size(), names.size());
  for (const std::string &n : names) {
    project::Node_Id id = project::find(*lp.p, e.root + "/d/" + n);
    ASSERT_GE(id, 0) << "name of byte " << int((unsigned char)n[0]);
    EXPECT_EQ(project::build_path(*lp.p, id, true), e.root + "/d/" + n);
  }
  project_test::check_invariants(*lp.p);
}

TEST(Crawl, DeeperThanTheChain) {
  Crawl_Env e;
  std::string path = "top";
  // 24 levels and top itself make 25 folders, hence 25 results, and go past the 16 places that a
  // job's chain has.
  for (int i = 0; i < 24; i++) path += "/d" + std::to_string(i);
  e.tmp.write(path + "/leaf", "");
  e.tmp.write("top/d0/d1/side", "");
  Live_Project lp(e.root);
  // With no frames the crawl still runs to its end: every counted job has posted its result.
  ASSERT_TRUE(test_support::eventually([&] {
    std::lock_guard<std::mutex> hold(lp.p->results_lock);
    // No frame runs here, and in_flight falls only when results are applied. It equals the number
    // of results once every counted job has posted.
    return lp.p->in_flight.load() == int64_t(lp.p->results.size()) && lp.p->results.size() == 25;
  }));
  {
    // Held in a scope of its own: the frames of crawl_done below need this lock to take the
    // results, and would wait for it for ever.
    std::lock_guard<std::mutex> hold(lp.p->results_lock);
    for (const project::Result &r : lp.p->results) {
      // The root's path is empty and has depth 0; d0/d1 has one slash and so depth 2; from 16
      // levels on the depth stays at 16.
      size_t levels = r.job.path.empty() ? 0 : size_t(std::count(r.job.path.begin(), r.job.path.end(), '/')) + 1;
      EXPECT_EQ(r.job.depth, std::min<size_t>(levels, 16)) << r.job.path;
      for (size_t i = 0; i < r.job.depth; i++)
        EXPECT_EQ(r.job.chain[i], 0) << "each folder is the first entry of its parent";
    }
  }
  ASSERT_TRUE(lp.crawl_done());
  EXPECT_EQ(lp.indexed(), (std::set<std::string>{path.substr(4) + "/leaf", "d0/d1/side"}));
}

// Each step adds 201 bytes, since one name may have at most 255, until the path is well past 1
// KiB. It stays below the 4096 of PATH_MAX, so it can still be opened whole.
std::string deep_root(Crawl_Env &e) {
  std::string rel = "top";
  while (e.root.size() + rel.size() < 1300) rel += "/" + std::string(200, 'q');
  e.tmp.write(rel + "/f", "");
  return std::filesystem::canonical(e.tmp.path).string() + "/" + rel;
}

TEST(RootCheck, DeletedRenamedTrashedRecreated) {
  Crawl_Env e;
  std::string data = std::filesystem::path(e.home).parent_path().string() + "/data";
  std::filesystem::create_directories(data);
  struct {
    const char *what;
    bool deep;
  } roots[] = {{"short root", false}, {"root past 1 KiB", true}};
  for (auto &r : roots) {
    SCOPED_TRACE(r.what);
    std::string root = r.deep ? deep_root(e) : e.root + "/proj";
    e.tmp.write(root.substr(std::filesystem::canonical(e.tmp.path).string().size() + 1) + "/f", "");
    Live_Project lp(root, e.home, e.xdg, data);
    ASSERT_TRUE(lp.p);
    EXPECT_EQ(lp.p->root, root);
    ASSERT_TRUE(lp.crawl_done());
    ASSERT_EQ(lp.p->index.size(), 1u);
    // The reply is applied only in a frame, so frames are run until the flag falls. The caller
    // then sees the state that the reply left.
    auto check = [&] {
      project::queue_root_check(*lp.p);
      return test_support::eventually([&] {
        lp.frame();
        return !lp.p->root_check_queued;
      });
    };

    std::filesystem::rename(root, root + "-renamed");
    ASSERT_TRUE(check());
    EXPECT_EQ(lp.p->root_state, project::Root_State::Moved);
    EXPECT_EQ(lp.p->moved_to, root + "-renamed");
    ASSERT_EQ(lp.p->emitted.size(), 1u);
    EXPECT_EQ(lp.p->emitted[0].path, root);
    EXPECT_EQ(lp.p->emitted[0].flags, uint32_t(project::Change_Kind::Removed));
    EXPECT_TRUE(lp.p->index.empty());

    std::filesystem::rename(root + "-renamed", root);
    ASSERT_TRUE(check());
    EXPECT_EQ(lp.p->root_state, project::Root_State::Ok);
    ASSERT_TRUE(lp.crawl_done());
    EXPECT_EQ(lp.p->index.size(), 1u) << "a fresh crawl";

    std::vector<std::string> env = e.env;
    // gio then puts the folder in data/Trash, and data is what the project was opened with, so it
    // can tell the new place for a trash folder.
    env.push_back("XDG_DATA_HOME=" + data);
    ASSERT_EQ(project_test::run_program({"gio", "trash", root}, e.root, env).status, 0);
    ASSERT_FALSE(std::filesystem::exists(root));
    ASSERT_TRUE(check());
    EXPECT_EQ(lp.p->root_state, project::Root_State::Gone) << "the trash is no new home";
    EXPECT_TRUE(lp.p->moved_to.empty());

    // A different folder at the old path: Ok brings a new crawl, and the index holds g alone, with
    // no f from before.
    std::filesystem::create_directories(root);
    e.tmp.write(root.substr(std::filesystem::canonical(e.tmp.path).string().size() + 1) + "/g", "");
    ASSERT_TRUE(check());
    EXPECT_EQ(lp.p->root_state, project::Root_State::Ok);
    ASSERT_TRUE(lp.crawl_done());
    EXPECT_EQ(lp.indexed(), std::set<std::string>{"g"});

    std::filesystem::remove_all(root);
    ASSERT_TRUE(check());
    EXPECT_EQ(lp.p->root_state, project::Root_State::Gone);
    EXPECT_TRUE(lp.p->index.empty());
    EXPECT_TRUE(project::dir_of(*lp.p, 0).children.empty());
    project_test::check_invariants(*lp.p);
  }
}

TEST(RootCheck, TrashFolders) {
  std::string uid = std::to_string(getuid());
  struct {
    const char *path;
    bool trash;
  } cases[] = {
      {"/d/Trash/files/p/", true},
      {"/d/Trash/files/", false},
      {"/d/Trash/p/", false},
      {"/h/.local/share/Trash/files/p/", false},  // XDG_DATA_HOME is set and wins
  };
  // The path must go below files: /d/Trash/files/ itself is no trashed folder and /d/Trash/p/
  // lacks that part.
  for (auto &c : cases) EXPECT_EQ(project::in_trash(c.path, "/h", "/d"), c.trash) << c.path;
  // With no data folder given, .local/share below home takes its place.
  EXPECT_TRUE(project::in_trash("/h/.local/share/Trash/files/p/", "/h", ""));
  EXPECT_TRUE(project::in_trash("/.Trash-" + uid + "/files/p/", "/h", "/d")) << "at the top of a mount";
  EXPECT_TRUE(project::in_trash("/.Trash/" + uid + "/files/p/", "/h", "/d"));
  EXPECT_FALSE(project::in_trash("/usr/.Trash-" + uid + "/files/p/", "/h", "/d")) << "/usr is no mount top here";
  // The uid must be the whole rest of the name, not just its start.
  EXPECT_FALSE(project::in_trash("/.Trash-" + uid + "x/files/p/", "/h", "/d"));
}

TEST(Close, WhileWaitingAndWhileCrawling) {
  Crawl_Env e;
  for (int i = 0; i < 3; i++) e.tmp.write("top/f" + std::to_string(i), "");
  {
    Live_Project lp(e.root);
    ASSERT_TRUE(lp.crawl_done());
    auto start = std::chrono::steady_clock::now();
    // After the crawl the threads are asleep waiting for jobs, so close has to wake them for them
    // to end.
    project::close(lp.p);
    // close ended the project; lp must not keep the pointer to it when its scope ends.
    lp.p = nullptr;
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5)) << "four waiting threads end";
  }
  // 100 folders of 1000 files keep the threads busy long enough for close to come in the middle of
  // a crawl.
  for (int d = 0; d < 100; d++) {
    std::string dir = e.root + "/big/d" + std::to_string(d);
    std::filesystem::create_directories(dir);
    for (int f = 0; f < 1000; f++) {
      std::string name = dir + "/f" + std::to_string(f);
      ::close(::open(name.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644));
    }
  }
  for (int round = 0; round < 4; round++) {
    Live_Project lp(e.root);
    // Runs 0, 3, 6 and 9 frames before the close, so that it meets the crawl at different points,
    // first with no result applied at all.
    for (int frames = 0; frames < 3 * round; frames++) lp.frame();
    auto start = std::chrono::steady_clock::now();
    project::close(lp.p);
    lp.p = nullptr;
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10)) << "a crawl ends at its job";
  }
}

}
