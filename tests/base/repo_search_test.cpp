// Repository discovery, checked against `git rev-parse` on layouts made by real git.
#include "base/repo_search.h"

#include "project/run_program.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

namespace {

using test_support::Temp_Dir;

struct Layout_Fixture {
  Temp_Dir tmp;
  // Git prints paths with links resolved, so the root is made canonical first; a temporary folder
  // reached through a link would otherwise make equal places compare unequal.
  std::string root = std::filesystem::canonical(tmp.path).string();
  std::vector<std::string> env = project_test::reference_env(root + "/home", root + "/xdg");

  // The ASSERT here returns from this helper only; a failed git command marks the test failed, but
  // the test's later steps still run.
  void git(const std::string &cwd, std::vector<std::string> args) {
    args.insert(args.begin(), "git");
    ASSERT_EQ(project_test::run_program(args, cwd, env).status, 0) << args[1] << " in " << cwd;
  }
  // What git says the top and the common folder of `folder` are ("" outside a repository).
  std::pair<std::string, std::string> git_says(const std::string &folder) {
    project_test::Program_Run run = project_test::run_program(
        {"git", "rev-parse", "--path-format=absolute", "--show-toplevel", "--git-common-dir"}, folder, env);
    if (run.status != 0)
      return {};
    // The output holds one line for each option, in the order asked: "/r\n/r/.git\n" splits at
    // index 2 into "/r" and "/r/.git", once the final newline is stripped.
    size_t lf = run.out.find('\n');
    std::string common = run.out.substr(lf + 1);
    while (!common.empty() && common.back() == '\n') common.pop_back();
    return {run.out.substr(0, lf), common};
  }
  void expect_agrees(const std::string &folder, const char *what) {
    std::pair<std::string, std::string> want = git_says(folder);
    std::optional<base::Repo_Location> got = base::find_repo(folder);
    // Both sides must agree on whether a repository exists before the paths are compared; an empty
    // top from git_says stands for none.
    ASSERT_EQ(got.has_value(), !want.first.empty()) << what;
    if (got) {
      EXPECT_EQ(got->root, want.first) << what;
      EXPECT_EQ(got->common_dir, want.second) << what;
    }
  }
};

TEST(FindRepo, AgreesWithGit) {
  Layout_Fixture f;
  std::string plain = f.root + "/plain";
  std::filesystem::create_directories(plain + "/a/b");
  f.git(plain, {"init", "-q"});
  // The commit gives the later "worktree add" something to check out, and the identity is passed
  // inline so that it needs no configuration.
  f.git(plain, {"-c", "user.name=t", "-c", "user.email=t@t", "commit", "-q", "--allow-empty", "-m", "x"});
  f.expect_agrees(plain, "the top of a plain repository");
  f.expect_agrees(plain + "/a/b", "two levels below the top");

  f.git(plain, {"worktree", "add", "-q", f.root + "/linked"});
  std::filesystem::create_directories(f.root + "/linked/sub");
  f.expect_agrees(f.root + "/linked/sub", "a linked work tree (relative commondir)");

  std::string separate = f.root + "/sep";
  std::filesystem::create_directories(separate + "/x");
  f.git(separate, {"init", "-q", "--separate-git-dir", f.root + "/sep-git"});
  f.expect_agrees(separate + "/x", "a separate git folder");

  // A stray ".git" folder without HEAD does not count: the enclosing repository does.
  std::filesystem::create_directories(plain + "/stray/.git/info");
  std::filesystem::create_directories(plain + "/stray/in");
  f.expect_agrees(plain + "/stray/in", "a fake .git folder without HEAD");

  std::filesystem::create_directories(f.root + "/none");
  f.expect_agrees(f.root + "/none", "no repository");

  // A ".git" file with a relative target that needs cleaning.
  std::filesystem::create_directories(f.root + "/rel/w");
  // Taken from rel/w, the two ".." elements climb to the fixture root, giving root + "/sep-git".
  // That folder exists because of the --separate-git-dir step above, so this block must come after
  // it.
  f.tmp.write("rel/w/.git", "gitdir: ./../../sep-git/\n");
  std::optional<base::Repo_Location> rel = base::find_repo(f.root + "/rel/w");
  ASSERT_TRUE(rel);
  EXPECT_EQ(rel->git_dir, f.root + "/sep-git");
  EXPECT_EQ(rel->root, f.root + "/rel/w");
}

TEST(FindRepo, HostileDotGitFiles) {
  Layout_Fixture f;
  std::string outer = f.root + "/outer";
  std::filesystem::create_directories(outer + "/fifo");
  std::filesystem::create_directories(outer + "/zero");
  f.git(outer, {"init", "-q"});
  ASSERT_EQ(mkfifo((outer + "/fifo/.git").c_str(), 0644), 0);
  ASSERT_EQ(symlink("/dev/zero", (outer + "/zero/.git").c_str()), 0);
  // Neither entry can serve as a ".git" file, so the search must pass over it and climb to the
  // enclosing repository, without blocking on the FIFO or reading the endless device.
  for (const char *sub : {"/fifo", "/zero"}) {
    std::optional<base::Repo_Location> repo = base::find_repo(outer + sub);
    ASSERT_TRUE(repo) << sub;
    EXPECT_EQ(repo->root, outer) << sub;
  }
  // A FIFO "commondir" is read as absent: the git folder is its own common folder.
  std::string w = f.root + "/w";
  std::filesystem::create_directories(w);
  f.git(w, {"init", "-q"});
  ASSERT_EQ(mkfifo((w + "/.git/commondir").c_str(), 0644), 0);
  std::optional<base::Repo_Location> repo = base::find_repo(w);
  ASSERT_TRUE(repo);
  EXPECT_EQ(repo->common_dir, w + "/.git");
}

TEST(FindRepo, ResolvesRelativeFolders) {
  // The ".." removes "x" from the base, giving "/a/b/c"; an empty path yields the base itself, and
  // an absolute one ignores it but is still cleaned.
  EXPECT_EQ(base::resolve_path("../b/./c", "/a/x"), "/a/b/c");
  EXPECT_EQ(base::resolve_path("", "/a/x"), "/a/x");
  EXPECT_EQ(base::resolve_path("/p//q/", "/a"), "/p/q");
}

}
