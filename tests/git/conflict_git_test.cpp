// Conflict blocks beside git, run for real: files a real merge left conflicted (rewritten in each
// marker style by git checkout --conflict) and texts git merge-file marks from the merge's three
// index stages, plain, --diff3 and --zdiff3, with LF and with CR LF lines. Each has as many blocks
// as git counts conflicts, and taking the current side of every block gives git's --ours, the
// incoming side --theirs, and both --union.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "git/conflict.h"
#include "git_fixture.h"

namespace {

using git::Resolution;
using git_fixture::Home;

// Every block of the text replaced by its resolution.
std::string resolve_every_block(std::string text, Resolution kind) {
  std::vector<git::Conflict> found = git::parse_conflicts(text);
  for (auto it = found.rbegin(); it != found.rend(); ++it)
    text.replace(size_t(it->whole.start), size_t(it->whole.end - it->whole.start),
                 git::resolve_conflict(text, *it, kind));
  return text;
}

std::string numbered(int from, int to, const char *word) {
  std::string s;
  for (int i = from; i <= to; i++) s += std::string(word) + " " + std::to_string(i) + "\n";
  return s;
}

struct Conflict_Git : testing::Test {
  Home home;
  std::string repo = home.repo("m");

  // The three versions: conflicts on line 3, over 12-13 (ours adds a line), on lines 24-25 that
  // both sides begin alike, on 36-37 (deleted in ours: an empty current side); a change made alike
  // on both sides, one made on one side only and a line added at the end by the other.
  void commit_merge() {
    std::string base = numbered(1, 60, "line");
    auto with = [&](std::vector<std::pair<std::string, std::string>> edits) {
      std::string t = base;
      for (auto &[from, to] : edits) t.replace(t.find(from), from.size(), to);
      return t;
    };
    std::string ours = with({{"line 3\n", "ours 3\n"},
                             {"line 12\nline 13\n", "ours 12\nours 13\nours extra\n"},
                             {"line 24\nline 25\n", "common 24\nours 25\n"},
                             {"line 36\nline 37\n", ""},
                             {"line 45\n", "same 45\n"},
                             {"line 52\n", "ours 52\n"}});
    std::string theirs = with({{"line 3\n", "theirs 3\n"},
                               {"line 12\n", "theirs 12\n"},
                               {"line 24\nline 25\n", "common 24\ntheirs 25\n"},
                               {"line 36\n", "theirs 36\n"},
                               {"line 45\n", "same 45\n"},
                               {"line 60\n", "line 60\ntheirs tail\n"}});
    home.dir.write("m/f.txt", base);
    ASSERT_EQ(Home::sh(repo, "git add f.txt && git commit -q -m base && git branch topic"), 0);
    home.dir.write("m/f.txt", ours);
    ASSERT_EQ(Home::sh(repo, "git commit -q -am ours && git checkout -q topic"), 0);
    home.dir.write("m/f.txt", theirs);
    ASSERT_EQ(Home::sh(repo, "git commit -q -am theirs && git checkout -q main"), 0);
    EXPECT_NE(Home::sh(repo, "git merge -q topic >/dev/null 2>&1"), 0);
    ASSERT_EQ(Home::out(repo, "git ls-files -u | wc -l"), "3\n");
  }

  // git merge-file's output over the three stage files with the options, and its exit status (the
  // number of conflicts).
  std::pair<std::string, int> merge_file(const std::string &options, const std::string &suffix) {
    std::string command = "git merge-file -p " + options + " -L HEAD -L base -L topic ours" + suffix + " base" +
                          suffix + " theirs" + suffix + " > out.txt";
    int status = Home::sh(repo, command);
    return {Home::out(repo, "cat out.txt"), status};
  }
};

TEST_F(Conflict_Git, Blocks_And_Resolutions_Match_Git_Merge_File) {
  commit_merge();
  ASSERT_EQ(Home::sh(repo,
                     "git show :1:f.txt > base && git show :2:f.txt > ours && git show :3:f.txt > theirs && "
                     "for f in base ours theirs; do sed 's/$/\\r/' $f > $f.crlf; done"),
            0);
  for (const char *style : {"", "--diff3", "--zdiff3"})
    for (const char *suffix : {"", ".crlf"}) {
      SCOPED_TRACE(std::string("style '") + style + "', files '" + suffix + "'");
      auto [marked, conflicts] = merge_file(style, suffix);
      EXPECT_EQ(conflicts, 4);
      EXPECT_EQ(int(git::parse_conflicts(marked).size()), conflicts);
      const std::pair<Resolution, const char *> kinds[] = {
          {Resolution::Current, " --ours"}, {Resolution::Incoming, " --theirs"}, {Resolution::Both, " --union"}};
      for (auto [kind, option] : kinds)
        EXPECT_EQ(resolve_every_block(marked, kind), merge_file(style + std::string(option), suffix).first) << option;
    }
}

TEST_F(Conflict_Git, Files_A_Real_Merge_Left_Conflicted) {
  commit_merge();
  ASSERT_EQ(Home::sh(repo, "git show :1:f.txt > base && git show :2:f.txt > ours && git show :3:f.txt > theirs"), 0);
  const std::pair<const char *, const char *> styles[] = {{"merge", ""}, {"diff3", "--diff3"}, {"zdiff3", "--zdiff3"}};
  for (auto [style, option] : styles) {
    SCOPED_TRACE(style);
    // The file as the merge writes it in this style (the merge itself wrote the first).
    ASSERT_EQ(Home::sh(repo, std::string("git checkout -q --conflict=") + style + " -- f.txt"), 0);
    std::string text = Home::out(repo, "cat f.txt");
    EXPECT_EQ(int(git::parse_conflicts(text).size()), merge_file(option, "").second);
    EXPECT_EQ(resolve_every_block(text, Resolution::Current), merge_file(option + std::string(" --ours"), "").first);
    EXPECT_EQ(resolve_every_block(text, Resolution::Incoming), merge_file(option + std::string(" --theirs"), "").first);
  }
}

}
