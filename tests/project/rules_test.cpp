// Rule sets per folder and the chains built from them: which list decides, how refreshing keeps or
// retires records, and the main thread's question about a new child.
#include "project/rule_file.h"
#include "project/rules.h"

#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <functional>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using test_support::Temp_Dir;

// Writes real ignore files into a temporary folder, loads them into one rules object and checks
// what the chains built from it ignore. Each test sets up its state through this fixture: publish
// base rules if wanted, refresh folders, then ask. A question builds a new chain from the path's
// parent folder, so it reflects the latest refresh. The later tests bypass parts of the fixture to
// compare record addresses, to ask through the main thread's reusable chain, or to put odd objects
// where a rule file is expected.
struct Chain_Fixture {
  Temp_Dir tmp;
  project::Rules rules;

  // Writes the folder's ignore files (nullptr: none) and refreshes its rule set.
  void folder(const std::string &rel, const char *gitignore, const char *ignore = nullptr, bool repo_root = false) {
    std::string abs = rel.empty() ? tmp.path.string() : tmp / rel;
    std::filesystem::create_directories(abs);
    // Tests call this repeatedly for one folder, so the old files go first; otherwise passing
    // nullptr would leave the previous list on disk.
    std::filesystem::remove(abs + "/.gitignore");
    std::filesystem::remove(abs + "/.ignore");
    if (gitignore)
      tmp.write(rel.empty() ? ".gitignore" : rel + "/.gitignore", gitignore);
    if (ignore)
      tmp.write(rel.empty() ? ".ignore" : rel + "/.ignore", ignore);
    project::rules_refresh_dir(rules, rel, abs, gitignore != nullptr, ignore != nullptr, repo_root);
  }

  // The prefix is the path from the top of the rule paths down to the folder that main_ignored's
  // arguments are relative to. Ownership of the new base moves into the rules.
  void base(const char *exclude, const char *global, std::string prefix = {}) {
    auto b = std::make_unique<project::Base_Rules>();
    b->prefix = std::move(prefix);
    b->exclude = project::ignore_list_parse(exclude, "", false);
    b->global = project::ignore_list_parse(global, "", false);
    project::rules_publish_base(rules, std::move(b));
  }

  // Splits the path at its last slash: "sub/a.log" gives the folder "sub" and name offset 4, while
  // "a.log" gives the empty top folder and offset 0. The chain covers the parent only, even when
  // the path is itself a folder.
  bool ignored(const std::string &path, bool is_dir = false) {
    size_t slash = path.rfind('/');
    std::string dir = slash == std::string::npos ? "" : path.substr(0, slash);
    project::Chain chain;
    project::chain_build(rules, dir, chain);
    return project::chain_ignored(chain, path, slash == std::string::npos ? 0 : slash + 1, is_dir);
  }
};

TEST(Chain, WhichListDecides) {
  struct Case {
    const char *what;
    const char *path;
    bool want;
  } cases[] = {
      {".ignore outranks .gitignore", "x", false},
      {"deeper .gitignore re-includes", "sub/a.log", false},
      {"top .gitignore", "a.log", true},
      {"deeper .ignore outranks a deeper .gitignore", "sub/deep/b.tmp", true},
      {"nested repository ignores the outer .gitignore", "lib/x.tmp", false},
      {"nested repository's own rules", "lib/own.o", true},
      {"global excludes reach a nested repository", "lib/g.bak", true},
      {"anchored global pattern below the nested top", "lib/anchored", true},
      {"outer info/exclude stays out of a nested repository", "lib/ex.dat", false},
      {"info/exclude", "ex.dat", true},
      {"outer .ignore still reaches a nested repository", "lib/only-ignore", true},
      {"global excludes", "g.bak", true},
      {"nothing says so", "plain.c", false},
  };
  Chain_Fixture f;
  f.base("*.dat\n", "*.bak\n/anchored\n");
  // The cases overlap on purpose. For "sub/deep/b.tmp", this .gitignore says ignore, the one in
  // sub/deep re-includes it, and the .ignore beside that one ignores it again, so the answer is
  // true.
  f.folder("", "x\n*.log\n*.tmp\n", "!x\nonly-ignore\n");
  f.folder("sub", "!a.log\n");
  f.folder("sub/deep", "!*.tmp\n", "b.tmp\n");
  // Marked as a repository top, which cuts off the outer .gitignore and the exclude list, but
  // neither the outer .ignore nor the global list.
  f.folder("lib", "*.o\n", nullptr, true);
  for (const Case &c : cases) EXPECT_EQ(f.ignored(c.path), c.want) << c.what;
}

TEST(Chain, NestedRepositoryWithoutRulesAtTheTop) {
  // The top has no rule set, so the nested repository is the chain's first folder: it still stops
  // the climb before the outer repository's "info/exclude".
  Chain_Fixture f;
  f.base("*.dat\n", "");
  f.folder("lib", nullptr, nullptr, true);
  EXPECT_FALSE(f.ignored("lib/x.dat"));
  // Shows that the exclude pattern does work outside lib, so the false above comes from the
  // repository boundary.
  EXPECT_TRUE(f.ignored("x.dat"));
}

// Neither a base nor any folder has been loaded here, so building and asking must cope with both
// being absent.
TEST(Chain, NoRulesIgnoreNothing) {
  Chain_Fixture f;
  EXPECT_FALSE(f.ignored("a"));
  EXPECT_FALSE(f.ignored("a/b", true));
}

TEST(Chain, BuildsFromTheTopDown) {
  Chain_Fixture f;
  f.folder("", "a\n");
  f.folder("sub", "b\n");
  f.folder("sub/a", "c\n");
  // Shares the leading text "sub/a" but is no ancestor of it, so choosing folders by bare string
  // prefix would wrongly add a fourth entry.
  f.folder("sub/ab", "d\n");
  project::Chain chain;
  project::chain_build(f.rules, "sub/a", chain);
  ASSERT_EQ(chain.dirs.size(), 3u);
  EXPECT_EQ(chain.dirs[0]->path, "");
  EXPECT_EQ(chain.dirs[1]->path, "sub");
  EXPECT_EQ(chain.dirs[2]->path, "sub/a");
}

TEST(Chain, RefreshKeepsOrRetires) {
  Chain_Fixture f;
  f.folder("d", "*.o\n");
  const project::Dir_Rules *first = f.rules.dirs.at("d");
  f.folder("d", "*.o\n");
  EXPECT_EQ(f.rules.dirs.at("d"), first) << "unchanged .gitignore keeps its record";
  f.folder("d", "*.a\n");
  const project::Dir_Rules *second = f.rules.dirs.at("d");
  EXPECT_NE(second, first);
  // Reads through the old pointer after its replacement, which is valid only while retired records
  // stay alive.
  EXPECT_EQ(first->gitignore.pattern(first->gitignore.rules[0]), "*.o") << "retired, not freed";
  f.folder("d", nullptr);
  EXPECT_EQ(f.rules.dirs.count("d"), 0u) << "deleted .gitignore retires the record";
  // One record for "*.o" and one for "*.a": the unchanged refresh added none, and the deletion
  // removed none from this list.
  EXPECT_EQ(f.rules.all_dirs.size(), 2u);
  EXPECT_FALSE(f.ignored("d/x.a"));
}

TEST(Chain, IgnoreCaseComesFromTheBase) {
  Chain_Fixture f;
  auto b = std::make_unique<project::Base_Rules>();
  b->ignore_case = true;
  project::rules_publish_base(f.rules, std::move(b));
  f.folder("", "Build\n", "Keep\n");
  EXPECT_TRUE(f.ignored("build"));
  EXPECT_FALSE(f.ignored("keep")) << ".ignore lists always compare case";
  EXPECT_TRUE(f.ignored("Keep"));
  // Only the case of the list changes, so the same text under another base is a new record.
  const project::Dir_Rules *before = f.rules.dirs.at("");
  auto plain = std::make_unique<project::Base_Rules>();
  project::rules_publish_base(f.rules, std::move(plain));
  // The files are refreshed again after the new base is published, because the folder's record
  // carries the case setting it was built with.
  f.folder("", "Build\n", "Keep\n");
  EXPECT_NE(f.rules.dirs.at(""), before);
  EXPECT_FALSE(f.ignored("build"));
}

TEST(Chain, MainThreadAsksWithThePrefix) {
  Chain_Fixture f;
  f.base("", "", "sub/");
  // "/sub/n" is anchored at the top, so it can match only if the prefix is put before the name;
  // "nb" matches by basename at any depth.
  f.folder("", "/sub/n\nnb\n");
  f.folder("sub", "/a/m\n");
  f.folder("sub/a", "k\n");
  project::Main_Chain main;
  EXPECT_TRUE(project::main_ignored(f.rules, main, "", "n", false));
  EXPECT_EQ(main.path, "sub/n");
  // The top and "sub". Asking about "a" below extends this to three, although the same Main_Chain
  // object is reused.
  EXPECT_EQ(main.chain.dirs.size(), 2u);
  // A basename rule sees "nb" only when the name starts at offset 4 of "sub/nb".
  EXPECT_TRUE(project::main_ignored(f.rules, main, "", "nb", false));
  EXPECT_FALSE(project::main_ignored(f.rules, main, "", "xnb", false));
  EXPECT_TRUE(project::main_ignored(f.rules, main, "a", "m", false));
  EXPECT_EQ(main.path, "sub/a/m");
  EXPECT_EQ(main.chain.dirs.size(), 3u);
  EXPECT_TRUE(project::main_ignored(f.rules, main, "a", "k", true));
  // The path is "sub/a/n", which the anchored "/sub/n" does not cover.
  EXPECT_FALSE(project::main_ignored(f.rules, main, "a", "n", false));
}

TEST(Chain, MainThreadWithoutBase) {
  Chain_Fixture f;
  f.folder("", "n\n");
  project::Main_Chain main;
  EXPECT_TRUE(project::main_ignored(f.rules, main, "", "n", false));
  EXPECT_EQ(main.path, "n");
  // No folder "x/y" has rules, yet the top's unanchored "n" still reaches a name two levels down.
  EXPECT_TRUE(project::main_ignored(f.rules, main, "x/y", "n", false));
  EXPECT_EQ(main.path, "x/y/n");
}

// Files a cloned repository can plant under a rule file's name. None may block or feed the reader
// without end; a link counts as absent, as git refuses a ".gitignore" link.
TEST(Chain, HostileRuleFilesCountAsAbsent) {
  Chain_Fixture f;
  std::string d = f.tmp / "d";
  std::filesystem::create_directories(d);
  f.tmp.write("real-ignore", "x\n");
  struct Plant {
    const char *what;
    std::function<void(const std::string &)> make;
  } plants[] = {
      {"link to /dev/zero", [](const std::string &p) { symlink("/dev/zero", p.c_str()); }},
      {"FIFO", [](const std::string &p) { mkfifo(p.c_str(), 0644); }},
      {"link to a FIFO",
       [&](const std::string &p) {
         mkfifo((f.tmp / "fifo").c_str(), 0644);
         symlink((f.tmp / "fifo").c_str(), p.c_str());
       }},
      {"link to a regular file", [&](const std::string &p) { symlink((f.tmp / "real-ignore").c_str(), p.c_str()); }},
      {"folder", [](const std::string &p) { mkdir(p.c_str(), 0755); }},
  };
  for (const Plant &plant : plants) {
    for (const char *name : {"/.gitignore", "/.ignore"}) {
      // Clears the name so that the next plant can be created; remove_all deletes a link itself,
      // not its target.
      std::filesystem::remove_all(d + name);
      // The linked FIFO is made once per file name, and mkfifo fails if the previous one is still
      // there.
      std::filesystem::remove_all(f.tmp / "fifo");
      plant.make(d + name);
      // Both files are reported present though only one was planted, so the other is simply
      // missing when it is read.
      project::rules_refresh_dir(f.rules, "d", d, true, true, false);
      const project::Dir_Rules *rules = f.rules.dirs.at("d");
      EXPECT_TRUE(rules->gitignore.rules.empty() && rules->ignore.rules.empty()) << plant.what << name;
      // "x" is the pattern in real-ignore, so following the link to that regular file would turn
      // this answer true.
      EXPECT_FALSE(f.ignored("d/x")) << plant.what << name;
      std::filesystem::remove_all(d + name);
    }
  }
}

TEST(Chain, OversizedRuleFileCountsAsAbsent) {
  Chain_Fixture f;
  std::string d = f.tmp / "d";
  std::filesystem::create_directories(d);
  int fd = open((d + "/.gitignore").c_str(), O_WRONLY | O_CREAT, 0644);
  ASSERT_GE(fd, 0);
  // A valid pattern at the start means that reading just the first part of the file would yield a
  // rule and fail the final check.
  ASSERT_EQ(pwrite(fd, "x\n", 2, 0), 2);
  // A sparse file just past the bound: its size alone must keep it out.
  ASSERT_EQ(ftruncate(fd, off_t(project::MAX_RULE_FILE_BYTES) + 1), 0);
  close(fd);
  project::rules_refresh_dir(f.rules, "d", d, true, false, false);
  EXPECT_TRUE(f.rules.dirs.at("d")->gitignore.rules.empty());
}

}
