// The source-control UI scripts on fixture repositories with real git: what they print is what git
// itself answers for the same repository.
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "script_run.h"
#include "support/temp_dir.h"

namespace {

using namespace script_test;

std::string git(const std::string &folder, const std::string &args) {
  FILE *p = popen(("git -C '" + folder + "' " + args + " 2>/dev/null").c_str(), "r");
  std::string out;
  char buf[4096];
  while (size_t n = fread(buf, 1, sizeof buf, p)) out.append(buf, n);
  pclose(p);
  return out;
}

// git's zero-context hunk headers in the scripts' form: zero-based starts, a count of 0 for a pure
// insertion or deletion whose start is the number of lines before it.
std::string hunks_of(const std::string &diff) {
  std::string out = "[";
  std::regex header(R"(@@ -(\d+)(?:,(\d+))? \+(\d+)(?:,(\d+))? @@)");
  for (std::sregex_iterator it(diff.begin(), diff.end(), header), end; it != end; ++it) {
    const std::smatch &m = *it;
    auto side = [&](int start, int count) {
      long long a = std::stoll(m[start]), n = m[count].matched ? std::stoll(m[count]) : 1;
      return std::to_string(n == 0 ? a : a - 1) + " " + std::to_string(n);
    };
    out += (out.size() > 1 ? " {" : "{") + side(1, 2) + " " + side(3, 4) + "}";
  }
  return out + "]";
}

TEST(Git_Scripts, GitShowsTheHunksGitSeesStagesOneCommitsAndPushesToTheBareUpstream) {
  Fixture f("git");
  Script_Run r = capture(f, "git");
  ASSERT_EQ(r.status, 0) << r.out;
  expect_saved(r, {"gutter", "hunk", "staged", "committed", "pushed"});
  std::vector<std::string> lines = told(r);
  ASSERT_GE(lines.size(), 4u) << r.out;
  const std::string file = "src/app/history.c";
  // The work tree holds both edits; HEAD~1 is the fixture's first commit, HEAD the staged hunk.
  std::smatch m;
  ASSERT_TRUE(std::regex_match(lines[0], m, std::regex(R"(gutter: 2 hunks (\[.*\]) \(diff \d+\.\d\d ms\))")))
      << lines[0];
  EXPECT_EQ(m[1].str(), hunks_of(git(f.project, "diff -U0 HEAD~1 -- " + file)));
  EXPECT_EQ(lines[1], "staged: " + hunks_of(git(f.project, "diff -U0 HEAD~1 HEAD -- " + file)));
  ASSERT_EQ(lines.size(), 4u) << r.out;
  EXPECT_EQ(lines[2], "committed: main ahead 1");
  EXPECT_TRUE(matches(lines[3], R"(push: exit 0 in \d+ ms)")) << lines[3];
  // The bare upstream has the commit, with the script's message; the unstaged edit stays unstaged.
  EXPECT_EQ(git(f.project + ".upstream.git", "rev-parse main"), git(f.project, "rev-parse HEAD"));
  EXPECT_EQ(git(f.project, "log -1 --format=%s"), "test: stage one hunk from the orvex UI\n");
  EXPECT_EQ(git(f.project, "status --porcelain"), " M " + file + "\n");
}

// A HOME with no git settings at all: the fixture's own configuration names who commits, so the
// commit goes through.
TEST(Git_Scripts, GitCommitsAndPushesUnderAFreshHome) {
  Fixture f("git");
  const std::string home = f.dir / "home";
  std::filesystem::create_directories(home);
  Script_Run r = capture(f, "git", "HOME='" + home + "' XDG_CONFIG_HOME='" + home + "/.config' GIT_CONFIG_NOSYSTEM=1");
  ASSERT_EQ(r.status, 0) << r.out;
  std::vector<std::string> lines = told(r);
  ASSERT_EQ(lines.size(), 4u) << r.out;
  EXPECT_EQ(lines[2], "committed: main ahead 1");
  EXPECT_EQ(git(f.project, "log -1 --format='%an <%ae>'"), "Fixture <fixture@example.invalid>\n");
  EXPECT_EQ(git(f.project + ".upstream.git", "rev-parse main"), git(f.project, "rev-parse HEAD"));
}

TEST(Git_Scripts, GitTimesOutWithoutAWorkingGit) {
  Fixture f("git");
  test_support::Temp_Dir bin;
  bin.write("git", "#!/bin/sh\nexit 1\n");
  std::filesystem::permissions(bin / "git", std::filesystem::perms::owner_all);
  Script_Run r = capture(f, "git", "PATH='" + bin.path.string() + ":" + std::getenv("PATH") + "'");
  EXPECT_EQ(r.status, 3) << r.out;
  // The repository is found without git; its diffs never come (the step the wait was at).
  std::vector<std::string> lines = told(r);
  ASSERT_EQ(lines.size(), 1u) << r.out;
  EXPECT_TRUE(matches(
      lines[0],
      R"(git script: timed out at step (0 waiting for the repository|1 waiting for the two hunks of the saved edits))"))
      << lines[0];
}

// The text with its first conflict block replaced by the block's incoming side.
std::string first_block_incoming(const std::string &text) {
  size_t start = text.find("<<<<<<< ");
  size_t separator = text.find("\n=======\n", start);
  size_t end_marker = text.find("\n>>>>>>> ", separator);
  size_t end = text.find('\n', end_marker + 1) + 1;
  return text.substr(0, start) + text.substr(separator + 9, end_marker + 1 - (separator + 9)) + text.substr(end);
}

TEST(Git_Scripts, GitConflictCountsTheBlocksAndSavesTheIncomingSide) {
  Fixture f("gitconflict");
  const std::string path = f.project + "/src/app/history.c";
  const std::string before = test_support::read_all(path);
  int blocks = 0;
  for (size_t at = 0; (at = before.find("\n<<<<<<< ", at)) != std::string::npos; at++) blocks++;
  ASSERT_EQ(blocks, 2);
  Script_Run r = capture(f, "gitconflict");
  ASSERT_EQ(r.status, 0) << r.out;
  expect_saved(r, {"conflict", "resolved", "branches"});
  EXPECT_EQ(told(r), (std::vector<std::string>{"conflicts: 2", "conflicts after accept: 1"})) << r.out;
  EXPECT_EQ(test_support::read_all(path), first_block_incoming(before));
}

// On a fixture whose file has no conflict blocks the script stops at its first line, saying what
// it expected against what it saw, and changes nothing.
TEST(Git_Scripts, GitConflictFailsSayingWhatItExpectedWhereThereIsNoConflict) {
  Fixture f("git");
  const std::string path = f.project + "/src/app/history.c";
  const std::string before = test_support::read_all(path);
  Script_Run r = capture(f, "gitconflict");
  EXPECT_EQ(r.status, 1) << r.out;
  EXPECT_EQ(told(r), (std::vector<std::string>{"conflicts: 0",
                                               "gitconflict script: conflict blocks in src/app/history.c: "
                                               "expected at least 1, saw 0"}))
      << r.out;
  EXPECT_TRUE(captures(r).empty()) << r.out;
  EXPECT_EQ(test_support::read_all(path), before);
}

// The numbers of `git show --shortstat`: files, insertions, deletions (git leaves out a zero).
std::string shortstat(const std::string &folder) {
  std::string out = git(folder, "show --shortstat --format= HEAD");
  std::smatch m;
  int files = 0, insertions = 0, deletions = 0;
  if (std::regex_search(out, m, std::regex(R"((\d+) files? changed)")))
    files = std::stoi(m[1]);
  if (std::regex_search(out, m, std::regex(R"((\d+) insertions?\(\+\))")))
    insertions = std::stoi(m[1]);
  if (std::regex_search(out, m, std::regex(R"((\d+) deletions?\(-\))")))
    deletions = std::stoi(m[1]);
  return std::to_string(files) + " files changed, " + std::to_string(insertions) + " insertions(+), " +
         std::to_string(deletions) + " deletions(-)";
}

TEST(Git_Scripts, CommitCountsAsGitShowDoesAndShowsItsCard) {
  Fixture f("commit");
  Script_Run r = capture(f, "commit");
  ASSERT_EQ(r.status, 0) << r.out;
  expect_saved(r, {"top", "scrolled", "card"});
  std::vector<std::string> lines = told(r);
  ASSERT_GE(lines.size(), 2u) << r.out;
  for (size_t i = 0; i + 1 < lines.size(); i++)
    EXPECT_TRUE(matches(lines[i], R"(commit: ready \d+\.\d ms, loaded \d+\.\d ms)")) << lines[i];
  std::smatch m;
  ASSERT_TRUE(std::regex_match(lines.back(), m, std::regex(R"(commit: first screen in \d+\.\d ms; (.*))")))
      << lines.back();
  EXPECT_EQ(m[1].str(), shortstat(f.project));
}

TEST(Git_Scripts, DiffShowsGitsHunksAndCatchesUpWithTyping) {
  Fixture f("diff");
  const std::string worktree = hunks_of(git(f.project, "diff -U0 -- src/app/git_log.c"));
  const std::string index = hunks_of(git(f.project, "diff --cached -U0 -- src/app/history.c"));
  Script_Run r = capture(f, "diff");
  ASSERT_EQ(r.status, 0) << r.out;
  expect_saved(r, {"worktree", "next", "index", "typed"});
  std::vector<std::string> lines = told(r);
  ASSERT_EQ(lines.size(), 3u) << r.out;
  EXPECT_EQ(lines[0], "worktree: 2 hunks " + worktree);
  EXPECT_EQ(lines[1], "index: 1 hunks " + index);
  // The buffer after the typing: three lines of 39 "x" before line index 5000 (the script never
  // saves); git compares HEAD's blob with that text.
  std::string head = git(f.project, "show HEAD:big.txt");
  size_t at = 0;
  for (int i = 0; i < 5000; i++) at = head.find('\n', at) + 1;
  std::string typed = head.substr(0, at) + std::string(39, 'x') + "\n" + std::string(39, 'x') + "\n" +
                      std::string(39, 'x') + "\n" + head.substr(at);
  test_support::Temp_Dir sides;
  std::string a = sides.write("head.txt", head), b = sides.write("typed.txt", typed);
  std::string expected = hunks_of(git(sides.path.string(), "diff --no-index -U0 '" + a + "' '" + b + "'"));
  size_t count = size_t(std::count(expected.begin(), expected.end(), '{'));
  EXPECT_TRUE(
      matches(lines[2], (R"(typing: 120 keys, slowest frame \d+\.\d\d ms, diff caught up \d+ ms after the last \()" +
                         std::to_string(count) + R"( hunks, \d+\.\d\d ms to diff\))")
                            .c_str()))
      << lines[2] << " against " << expected;
}

TEST(Git_Scripts, GraphShowsEveryCommitOfItsRefsAndItsLanesReachEveryParent) {
  Fixture f("graph");
  // Auto shows HEAD and its upstream.
  const int commits = std::stoi(git(f.project, "rev-list --count HEAD @{u}"));
  ASSERT_GT(commits, 3000);
  Script_Run r = capture(f, "graph");
  ASSERT_EQ(r.status, 0) << r.out;
  expect_saved(r, {"top", "card", "all", "deep"});
  std::vector<std::string> lines = told(r);
  ASSERT_EQ(lines.size(), 2u) << r.out;
  EXPECT_TRUE(matches(lines[0], R"(graph: first page in \d+\.\d ms)")) << lines[0];
  EXPECT_TRUE(matches(
      lines[1],
      ("graph: " + std::to_string(commits) +
       R"( commits in \d+ lanes, scrolled in \d+\.\d s, slowest frame \d+\.\d\d ms, layout reaches every parent)")
          .c_str()))
      << lines[1];
}

TEST(Git_Scripts, ScriptsThatChangeTheFolderRefuseAPlainRepository) {
  test_support::Temp_Dir plain;
  plain.write("src/app/history.c", "int x;\n");
  ASSERT_EQ(std::system(("git -C '" + plain.path.string() + "' init -q && git -C '" + plain.path.string() +
                         "' -c user.name=a -c user.email=a@b add -A && git -C '" + plain.path.string() +
                         "' -c user.name=a -c user.email=a@b commit -qm one")
                            .c_str()),
            0);
  Fixture f;
  std::string command = "ORVEX_CONFIG_DIR='" + f.config + "' ORVEX_UI_SCRIPT=git timeout -s KILL 300 '" +
                        std::string(ORVEX_SOURCE_DIR) + "/tools/run-xvfb' '" + std::string(ORVEX_BINARY) + "' '" +
                        plain.path.string() + "' 2>/dev/null";
  FILE *p = popen(command.c_str(), "r");
  std::string out;
  char buf[4096];
  while (size_t n = fread(buf, 1, sizeof buf, p)) out.append(buf, n);
  int status = pclose(p);
  EXPECT_EQ(WEXITSTATUS(status), 2) << out;
  EXPECT_EQ(out, "git script: not a fixture folder\n");
  EXPECT_EQ(test_support::read_all(plain.path / "src/app/history.c"), "int x;\n");
}

}
