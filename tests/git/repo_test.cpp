// Repository discovery without git, on hand-made trees and on layouts made by real git (compared
// with `git rev-parse` run there), and the path helpers.
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>

#include <filesystem>

#include "git/repo.h"
#include "git_fixture.h"

namespace {

using git_fixture::Home;
namespace fs = std::filesystem;

// Owns the repository for one scope. The pointer is null when nothing was found, so tests assert
// it before they read a field. Do not copy an Opened: both copies would destroy the same
// repository.
struct Opened {
  git::Repo *repo;
  // The null runner fits because discovery reads the file system itself and starts no git.
  explicit Opened(const std::string &folder) : repo(git::repo_open(folder, nullptr)) {}
  ~Opened() { git::repo_destroy(repo); }
};

// A git folder as discovery sees it: HEAD is all it asks for.
void make_git_dir(const test_support::Temp_Dir &t, const std::string &at) {
  t.write(at + "/HEAD", "ref: refs/heads/main\n");
}

TEST(Repo_Open, HandMadeTrees) {
  test_support::Temp_Dir t;
  // Paths are compared as text below, so symbolic links in the temporary folder's own path are
  // resolved first.
  std::string top = fs::canonical(t.path).string();
  make_git_dir(t, "top/.git");
  fs::create_directories(top + "/top/a/b");
  {
    Opened o(top + "/top/a/b");
    ASSERT_TRUE(o.repo) << "two levels down";
    EXPECT_EQ(o.repo->root, top + "/top");
    EXPECT_EQ(o.repo->git_dir, top + "/top/.git");
    EXPECT_EQ(o.repo->common_dir, top + "/top/.git");
  }
  {
    // Cleans up to top/a/b: "." and the doubled slash vanish, ".." takes off b, and the last b
    // puts it back.
    Opened o(top + "/top/a/b/./..//b/");
    ASSERT_TRUE(o.repo) << "an unclean spelling of the folder";
    EXPECT_EQ(o.repo->root, top + "/top");
  }
  // A linked work tree: a relative gitdir resolved against the folder of the ".git" file, and a
  // commondir of "../..".
  make_git_dir(t, "main/.git/worktrees/w");
  // Counted from the folder that holds commondir: two levels up from main/.git/worktrees/w is
  // main/.git.
  t.write("main/.git/worktrees/w/commondir", "../..\n");
  t.write("w/.git", "gitdir: ../main/.git/worktrees/w\n");
  {
    Opened o(top + "/w");
    ASSERT_TRUE(o.repo);
    EXPECT_EQ(o.repo->root, top + "/w");
    EXPECT_EQ(o.repo->git_dir, top + "/main/.git/worktrees/w");
    EXPECT_EQ(o.repo->common_dir, top + "/main/.git");
  }
  // Skipped levels: a ".git" folder without HEAD, a ".git" file of other text; the enclosing
  // repository is found.
  fs::create_directories(top + "/top/nohead/.git/refs");
  fs::create_directories(top + "/top/nohead/in");
  t.write("top/other/.git", "this is not a pointer\n");
  // Shorter than the "gitdir: " prefix, so the prefix check must cope with a file that ends early.
  t.write("top/short/.git", "gitdir");
  // Well formed, but the folder it names does not exist; the search goes on upwards instead of
  // failing.
  t.write("top/gone/.git", "gitdir: /no/such/place\n");
  for (const char *sub : {"/top/nohead/in", "/top/other", "/top/short", "/top/gone"}) {
    Opened o(top + sub);
    ASSERT_TRUE(o.repo) << sub;
    EXPECT_EQ(o.repo->root, top + "/top") << sub;
  }
  fs::create_directories(top + "/none");
  // "none" lies beside "top", not in it, so no folder made above is on the way up.
  EXPECT_FALSE(Opened(top + "/none").repo) << "no repository up to / (the test machine has no /.git)";
}

// The last candidate is "/.git": a child changes its root to a folder holding ".git" (in a user
// namespace of its own when it is not root) and searches from two levels below it.
TEST(Repo_Open, TheLastCandidateIsTheTopOfTheFileSystem) {
  test_support::Temp_Dir t;
  make_git_dir(t, ".git");
  fs::create_directories(t.path / "a/b");
  // A changed root holds for the whole process and cannot simply be undone, so only a child may do
  // it.
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    // The new user namespace gives an ordinary user the right to call chroot. Exit code 77 means
    // that the system forbids it, which the parent turns into a skip rather than a failure.
    if (geteuid() != 0 && unshare(CLONE_NEWUSER) != 0)
      _exit(77);
    // chroot leaves the working folder where it was, outside the new root, hence the chdir.
    if (chroot(t.path.c_str()) != 0 || chdir("/") != 0)
      _exit(77);
    git::Repo *repo = git::repo_open("/a/b", nullptr);
    bool ok = repo && repo->root == "/" && repo->git_dir == "/.git" && repo->common_dir == "/.git";
    // _exit skips destructors and exit handlers, so the child neither cleans up the temporary
    // folder that the parent still owns nor goes on with the test program.
    _exit(ok ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  // A child killed by a signal has no exit code; without this check a crash in the search could be
  // misread as a result.
  ASSERT_TRUE(WIFEXITED(status));
  if (WEXITSTATUS(status) == 77)
    GTEST_SKIP() << "no way to change the root here";
  EXPECT_EQ(WEXITSTATUS(status), 0) << "root \"/\" with git folder \"/.git\"";
}

struct Layout_Case {
  const char *what;
  const char *make;    // shell commands run in the fixture's folder
  const char *folder;  // opened, below the fixture's folder
};

TEST(Repo_Open, AgreesWithGitOnRealLayouts) {
  Home home;
  // git prints resolved paths, so the folder is resolved too before the texts are compared.
  std::string top = fs::canonical(home.dir.path).string();
  // The rows run in one shared folder, so each needs names of its own. Work trees and submodules
  // need a commit to check out, hence the empty ones. Recent git refuses to clone a submodule from
  // a local path unless protocol.file.allow permits it.
  const Layout_Case cases[] = {
      {"plain", "git init -q plain && git -C plain commit -q --allow-empty -m x", "plain"},
      {"a subfolder", "mkdir -p plain2/a/b && git -C plain2 init -q", "plain2/a/b"},
      {"git worktree add",
       "git init -q wmain && git -C wmain commit -q --allow-empty -m x && git -C wmain worktree add -q ../wlinked "
       "&& mkdir wlinked/sub",
       "wlinked/sub"},
      {"--separate-git-dir", "mkdir sep && git -C sep init -q --separate-git-dir ../sep.git", "sep"},
      {"a submodule's work tree",
       "git init -q inner && git -C inner commit -q --allow-empty -m x && git init -q super && "
       "git -C super -c protocol.file.allow=always submodule -q add ../inner sub",
       "super/sub"},
      {"a linked work tree of a separate git folder",
       "mkdir sep2 && git -C sep2 init -q --separate-git-dir ../sep2.git && git -C sep2 commit -q --allow-empty -m x "
       "&& "
       "git -C sep2 worktree add -q ../sep2-linked",
       "sep2-linked"},
  };
  for (const Layout_Case &c : cases) {
    ASSERT_EQ(Home::sh(top, c.make), 0) << c.what;
    std::string folder = top + "/" + c.folder;
    // git answers in the order of the options, one line each: work tree, git folder, common
    // folder. Without the absolute format it may print a relative path such as ".git".
    std::string said =
        Home::out(folder, "git rev-parse --path-format=absolute --show-toplevel --git-dir --git-common-dir");
    std::vector<std::string> want = git_fixture::split(said, '\n');
    ASSERT_EQ(want.size(), 3u) << c.what << ": " << said;
    Opened o(folder);
    ASSERT_TRUE(o.repo) << c.what;
    EXPECT_EQ(o.repo->root, want[0]) << c.what;
    EXPECT_EQ(o.repo->git_dir, want[1]) << c.what;
    EXPECT_EQ(o.repo->common_dir, want[2]) << c.what;
  }
}

TEST(Repo_Paths, RelativeAndBack) {
  git::Repo repo;
  repo.root = "/home/me/repo";
  // An empty result stands for "not below the root", and the root itself counts as that too. A
  // ".." component is refused wherever it stands, but dots inside a name are fine, as in
  // "a..b/..c". One trailing slash is cut off, while a doubled slash inside the path is kept.
  const std::pair<const char *, const char *> relative[] = {
      {"/home/me/repo/a/b", "a/b"}, {"/home/me/repox/a", ""},  // a sibling whose name begins with the root's text
      {"/home/me/repo", ""},        {"/home/me/repo/", ""},          {"/home/me/rep", ""},
      {"/elsewhere/a", ""},         {"/home/me/repo/a/b/", "a/b"},   {"/home/me/repo//a//b", "a//b"},
      {"/home/me/repo/../x", ""},   {"/home/me/repo/a/../../x", ""}, {"/home/me/repo/a..b/..c", "a..b/..c"},
  };
  for (const auto &[path, want] : relative) {
    std::string_view got = git::repo_relative(repo, path);
    EXPECT_EQ(got, want) << path;
    // The result points into the path that was passed in, so it is valid only as long as that text
    // is.
    if (!got.empty()) {
      EXPECT_TRUE(got.data() >= path && got.data() + got.size() <= path + std::strlen(path)) << "a slice of " << path;
    }
  }
  EXPECT_EQ(git::repo_path(repo, "a/b"), "/home/me/repo/a/b");
  EXPECT_EQ(git::repo_path(repo, ""), "/home/me/repo");
  git::Repo top;
  // The one root that ends in a slash: joining must not give "//etc/x", and cutting it off must
  // not take the first letter of "etc".
  top.root = "/";
  EXPECT_EQ(git::repo_relative(top, "/etc/x"), "etc/x");
  EXPECT_EQ(git::repo_relative(top, "/"), "");
  EXPECT_EQ(git::repo_path(top, "etc/x"), "/etc/x");
}

TEST(Repo_Paths, Resolve) {
  // An absolute path ignores the base and an empty one gives the base. ".." at the top stays
  // there: "../../.." from "/a" uses up its one level and ends at "/".
  const std::tuple<const char *, const char *, const char *> cases[] = {
      {"../b/./c", "/a/x", "/a/b/c"}, {"", "/a/x", "/a/x"},       {"/p//q/", "/a", "/p/q"}, {"..", "/a/x", "/a"},
      {"../../..", "/a", "/"},        {"x//y/", "/a/", "/a/x/y"}, {"./.", "/a", "/a"},
  };
  for (const auto &[path, base_folder, want] : cases) EXPECT_EQ(git::resolve(path, base_folder), want) << path;
}

TEST(Repo_Paths, WithinIsAPathTestNotAPrefixTest) {
  EXPECT_TRUE(git::path_within("/a/repo/.git", "/a/repo"));
  EXPECT_TRUE(git::path_within("/a/repo", "/a/repo"));
  // The prefix matches as text, but the next character is "s" and not a slash, so this is a
  // sibling.
  EXPECT_FALSE(git::path_within("/a/repository/.git", "/a/repo"));
  EXPECT_TRUE(git::path_within("/x", "/"));
}

}
