// git's configuration as far as ignoring goes, and the base rules loaded from it: the reader, the
// order in which files override each other, where the excludes file is, and the folders between
// the top of the work tree and the project root. HOME and the configuration folder are temporary.
#include "project/base_rules.h"
#include "project/git_config.h"

#include "run_program.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

namespace {

using test_support::Temp_Dir;

TEST(GitConfig, ReaderTable) {
  // An empty string and false also stand for keys the reader passes over, such as those outside
  // [core]. In the quotes row the first semicolon is inside the quotes and stays, while the one
  // after them starts a comment.
  struct Case {
    const char *what;
    const char *text;
    const char *excludes;
    bool ignore_case;
  } cases[] = {
      {"plain key", "[core]\n\texcludesFile = /x\n", "/x", false},
      {"section name ignores case", "[CoRe]\nexcludesfile=/x", "/x", false},
      {"subsection is not core", "[core \"x\"]\nexcludesfile = /x\nignorecase", "", false},
      {"other section", "[user]\nexcludesfile = /x\n", "", false},
      {"implicit true", "[core]\nignorecase\n", "", true},
      {"yes", "[core]\nignoreCase = Yes\n", "", true},
      {"on", "[core]\nignorecase = ON\n", "", true},
      {"one", "[core]\nignorecase = 1\n", "", true},
      {"two is false", "[core]\nignorecase = 2\n", "", false},
      {"later value wins", "[core]\nignorecase = true\nignorecase = false\n", "", false},
      {"quotes keep ; and #", "[core]\nexcludesfile = \"a;b\" ; comment\n", "a;b", false},
      {"hash ends the value", "[core]\nexcludesfile = x # y\n", "x", false},
      {"escapes", "[core]\nexcludesfile = a\\tb\\nc\\\\d\\\"e\n", "a\tb\nc\\d\"e", false},
      {"backslash at the end stays", "[core]\nexcludesfile = a\\\n", "a\\", false},
      {"key on the section line", "[core] excludesfile = x\n", "x", false},
      {"comment lines", "# [core]\n; x\n[core]\n# excludesfile = y\nexcludesfile = z\n", "z", false},
      {"section ends core", "[core]\nexcludesfile = a\n[alias]\nexcludesfile = b\n", "a", false},
      {"CR LF", "[core]\r\nexcludesfile = a\r\n", "a", false},
  };
  // Every row gets a fresh Git_Config, so a value left by one row cannot make the next one pass.
  for (const Case &c : cases) {
    project::Git_Config config;
    project::parse_git_config(config, c.text);
    EXPECT_EQ(config.excludes_file, c.excludes) << c.what;
    EXPECT_EQ(config.ignore_case, c.ignore_case) << c.what;
  }
}

struct Home_Fixture {
  // The order of these members matters: they are initialised in the order of declaration, home and
  // xdg from tmp, and env from home and xdg.
  Temp_Dir tmp;
  std::string home = tmp / "home";
  std::string xdg = tmp / "xdg";
  std::vector<std::string> env = project_test::reference_env(home, xdg);

  Home_Fixture() {
    std::filesystem::create_directories(home);
    std::filesystem::create_directories(xdg);
  }
  void git(const std::string &cwd, std::vector<std::string> args) {
    args.insert(args.begin(), "git");
    ASSERT_EQ(project_test::run_program(args, cwd, env).status, 0) << args[1] << " in " << cwd;
  }
  // Returns the base now in use. The reference outlives a later load on the same Rules, since a
  // replaced base stays in all_bases. Without xdg the empty view makes the loader take .config
  // below home.
  const project::Base_Rules &load(project::Rules &rules, const std::string &root, bool with_xdg = true) {
    project::rules_load_base(rules, {root, home, with_xdg ? std::string_view(xdg) : std::string_view()});
    return *rules.base;
  }
  static bool says(const project::Ignore_List &list, const char *name) {
    return project::ignore_list_match(list, name, 0, false) == project::Ignore_Verdict::Ignored;
  }
};

TEST(BaseRules, NoRepository) {
  Home_Fixture f;
  f.tmp.write("xdg/git/ignore", "*.swp\n");
  std::filesystem::create_directories(f.tmp / "p");
  project::Rules rules;
  const project::Base_Rules &b = f.load(rules, f.tmp / "p");
  // With no repository around p there is no info/exclude, yet the user's own excludes file still
  // counts.
  EXPECT_EQ(b.prefix, "");
  EXPECT_TRUE(b.exclude.rules.empty());
  EXPECT_TRUE(f.says(b.global, "a.swp"));
  EXPECT_TRUE(rules.dirs.empty());
}

TEST(BaseRules, OverrideOrder) {
  Home_Fixture f;
  std::string repo = f.tmp / "r";
  std::filesystem::create_directories(repo);
  f.git(repo, {"init", "-q"});
  // Both user files set excludesfile and home/.gitconfig overrides this one, so /nowhere loses. It
  // says nothing of ignorecase, so true from the XDG file stays, and A.BAK matches *.bak only
  // because of that.
  f.tmp.write("xdg/git/config", "[core]\nignorecase = true\nexcludesfile = /nowhere\n");
  f.tmp.write("home/.gitconfig", "[core]\nexcludesfile = ~/.gitignore_global\n");
  f.tmp.write("home/.gitignore_global", "*.bak\n");
  f.tmp.write("r/.git/info/exclude", "*.dat\n");
  project::Rules rules;
  const project::Base_Rules &user = f.load(rules, repo);
  EXPECT_TRUE(user.ignore_case) << "XDG git/config, not overridden";
  EXPECT_TRUE(f.says(user.global, "A.BAK")) << "~/ expanded, case from the configuration";
  EXPECT_TRUE(f.says(user.exclude, "x.dat"));
  f.git(repo, {"config", "core.ignoreCase", "false"});
  const project::Base_Rules &repo_wins = f.load(rules, repo);
  EXPECT_FALSE(repo_wins.ignore_case) << "the repository's config comes last";
  EXPECT_EQ(rules.all_bases.size(), 2u) << "the first base is retired, not freed";
  EXPECT_TRUE(user.ignore_case);
}

TEST(BaseRules, DefaultExcludesFileUnderHome) {
  Home_Fixture f;
  f.tmp.write("home/.config/git/ignore", "*.swp\n");
  f.tmp.write("home/.config/git/config", "[core]\nignorecase\n");
  std::filesystem::create_directories(f.tmp / "p");
  project::Rules rules;
  const project::Base_Rules &b = f.load(rules, f.tmp / "p", false);
  EXPECT_TRUE(b.ignore_case);
  EXPECT_TRUE(f.says(b.global, "X.SWP"));
}

TEST(BaseRules, ProjectBelowTheTop) {
  Home_Fixture f;
  std::string repo = f.tmp / "r";
  std::filesystem::create_directories(repo + "/a/b/c");
  f.git(repo, {"init", "-q"});
  f.tmp.write("r/.gitignore", "x\n");
  f.tmp.write("r/a/b/.ignore", "y\n");
  project::Rules rules;
  const project::Base_Rules &b = f.load(rules, repo + "/a/b");
  EXPECT_EQ(b.prefix, "a/b/");
  // Rule folders are keyed by their path from the top of the work tree, not from the project root:
  // "" is r and "a/b" the project itself. main_ignored takes the folder from the project root, so
  // "" and y become a/b/y through the prefix.
  EXPECT_EQ(rules.dirs.count(""), 1u);
  EXPECT_EQ(rules.dirs.count("a"), 0u) << "a folder without rule files has no entry";
  EXPECT_EQ(rules.dirs.count("a/b"), 1u);
  project::Main_Chain main;
  EXPECT_TRUE(project::main_ignored(rules, main, "c", "x", false));
  EXPECT_TRUE(project::main_ignored(rules, main, "", "y", false));
  EXPECT_EQ(main.path, "a/b/y");
}

TEST(BaseRules, LinkedWorktreeUsesTheCommonFolder) {
  Home_Fixture f;
  std::string repo = f.tmp / "main";
  std::filesystem::create_directories(repo);
  f.git(repo, {"init", "-q"});
  // git refuses to add a worktree before there is a commit, and a commit needs an identity, which
  // this home does not configure.
  f.git(repo, {"-c", "user.name=t", "-c", "user.email=t@t", "commit", "-q", "--allow-empty", "-m", "x"});
  f.git(repo, {"worktree", "add", "-q", f.tmp / "w"});
  f.tmp.write("main/.git/info/exclude", "*.dat\n");
  // The worktree w has a .git file instead of a folder, and git keeps the config and info/exclude
  // in main/.git. x.DAT matches *.dat only if both of them were read from there.
  f.tmp.write("main/.git/config", "[core]\nignorecase = true\n");
  project::Rules rules;
  const project::Base_Rules &b = f.load(rules, f.tmp / "w");
  EXPECT_TRUE(b.ignore_case);
  EXPECT_TRUE(f.says(b.exclude, "x.DAT"));
}

TEST(BaseRules, HostileRepositoryFilesCountAsAbsent) {
  Home_Fixture f;
  std::string repo = f.tmp / "r";
  std::filesystem::create_directories(repo);
  f.git(repo, {"init", "-q"});
  std::filesystem::remove(repo + "/.git/info/exclude");
  // Opening a FIFO for reading waits for a writer by default, and /dev/zero never comes to an end,
  // so a loader that simply opened and read these would hang. git runs before they are put in
  // place, as it reads the config too.
  ASSERT_EQ(mkfifo((repo + "/.git/info/exclude").c_str(), 0644), 0);
  std::filesystem::remove(repo + "/.git/config");
  ASSERT_EQ(symlink("/dev/zero", (repo + "/.git/config").c_str()), 0);
  project::Rules rules;
  const project::Base_Rules &b = f.load(rules, repo);
  EXPECT_TRUE(b.exclude.rules.empty());
  EXPECT_FALSE(b.ignore_case);
}

}
