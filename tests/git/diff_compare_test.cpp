// The line diff beside git and GNU diff run for real on the same two files written to disk:
// minimal diffs agree in their sums of removed and added lines, a unique alignment gives git's own
// hunks, and real texts (licences, generated parsers) rebuild, their figures reported beside git's.
#include <gtest/gtest.h>
#include <stdio.h>
#include <sys/wait.h>

#include <random>
#include <regex>
#include <string>
#include <vector>

#include "diff_check.h"
#include "git/diff.h"
#include "git/log.h"
#include "git_fixture.h"

namespace {

using git::Hunk;

// Runs a shell command line and returns what it printed.
std::string output_of(const std::string &command) {
  std::string out;
  FILE *f = popen(command.c_str(), "r");
  // A command that could not be started looks the same to the caller as one that printed nothing.
  if (!f)
    return out;
  char buffer[4096];
  for (size_t n; (n = fread(buffer, 1, sizeof buffer, f)) > 0;) out.append(buffer, n);
  // The exit status is dropped on purpose of the comparison: both diff programs exit with 1 when
  // the files merely differ.
  pclose(f);
  return out;
}

// The pair of files that the outside programs read. write() has to come before the other methods,
// which put the quoted paths at the end of their command lines.
struct Files {
  git_fixture::Home home;  // git reads no configuration of the machine's
  std::string a, b, quoted;

  void write(std::string_view old_text, std::string_view new_text) {
    a = home.dir.write("a.txt", old_text);
    b = home.dir.write("b.txt", new_text);
    // The words are appended to the string, so without the clear a second round would name four
    // files.
    quoted.clear();
    git::write_shell_word(quoted, a);
    quoted += ' ';
    git::write_shell_word(quoted, b);
  }
  // git's numstat: {removed, added}.
  std::pair<int64_t, int64_t> git_numstat(const std::string &options) {
    std::string out = output_of("git diff --no-index --numstat " + options + " -- " + quoted);
    long added = 0, removed = 0;
    // Equal files print nothing, which leaves both numbers unread and counts as no change.
    if (sscanf(out.c_str(), "%ld\t%ld", &added, &removed) != 2)
      return {0, 0};
    // numstat prints the added lines first; the pair is turned round to match the order of a hunk,
    // old side before new.
    return {removed, added};
  }
  // Counts the lines of diff's normal format by their first character. Text lines carry a "<" or
  // ">" prefix there, so a file's own content cannot be mistaken for one; commands such as "2c2",
  // the "---" line and the note on a missing line feed are passed over.
  std::pair<int64_t, int64_t> gnu_minimal() {
    std::string out = output_of("diff --minimal " + quoted);
    int64_t removed = 0, added = 0;
    size_t at = 0;
    while (at < out.size()) {
      size_t end = out.find('\n', at);
      if (end == std::string::npos)
        end = out.size();
      if (out[at] == '<')
        removed++;
      else if (out[at] == '>')
        added++;
      // For a last line without a line feed, end is the output's size, and the step past it ends
      // the loop.
      at = end + 1;
    }
    return {removed, added};
  }
  // git's -U0 hunk headers, zero-based as the line diff states them.
  std::vector<Hunk> git_hunks() {
    std::string out = output_of("git diff --no-index -U0 -- " + quoted);
    // With -U0 each line of the files is printed behind "-" or "+", so no file content can match
    // at a line's start. The count groups are optional because git leaves out a count of 1.
    static const std::regex HEADER(R"(^@@ -(\d+)(?:,(\d+))? \+(\d+)(?:,(\d+))? @@)", std::regex::multiline);
    std::vector<Hunk> hunks;
    for (auto it = std::sregex_iterator(out.begin(), out.end(), HEADER); it != std::sregex_iterator(); ++it) {
      const std::smatch &m = *it;
      // Worked through: "@@ -3 +3,2 @@" becomes {2, 1, 2, 2}. "@@ -3,0 +4 @@" becomes {3, 0, 3,
      // 1}: the empty old side keeps its 3, since the line before, counted from 1, is already the
      // insertion point counted from 0.
      auto side = [&](int start, int count, int64_t &s, int64_t &c) {
        s = std::stoll(m[start].str());
        c = m[count].matched ? std::stoll(m[count].str()) : 1;
        if (c > 0)
          s--;  // git names the first changed line 1-based; an empty side names the line before
      };
      Hunk h;
      side(1, 2, h.old_start, h.old_count);
      side(3, 4, h.new_start, h.new_count);
      hunks.push_back(h);
    }
    return hunks;
  }
};

std::string join(const std::vector<std::string> &lines) {
  std::string s;
  for (const std::string &l : lines) s += l;
  return s;
}

TEST(Diff_Compare, RandomPairsCountAsGitsAndGnuMinimalDiffs) {
  Files files;
  static const char *const WORDS[] = {"a\n", "b\n", "c\n", "\n", "a\r\n", "\r\n", "d\n", "e\n"};
  // A fixed seed, with plain remainders in place of library distributions, gives the same pairs on
  // each run.
  std::mt19937_64 random(1812);
  git::Diff_Counts counts;
  for (int round = 0; round < 150; round++) {
    // Between 2 and 8 of the words are in use. Few distinct lines mean many repeats, and so many
    // possible alignments for the search to choose from.
    int alphabet = 2 + int(random() % 7);
    int size = int(random() % 250);
    std::vector<std::string> a{size_t(size)}, b;
    for (std::string &l : a) l = WORDS[random() % alphabet];
    // Every fifth round draws the new text independently; the others edit a copy of the old one 1
    // to 30 times.
    if (round % 5 == 0) {
      b.resize(random() % 250);
      for (std::string &l : b) l = WORDS[random() % alphabet];
    } else {
      b = a;
      for (int edits = 1 + int(random() % 30); edits > 0; edits--) {
        // The position may be one past the last line. Inserting there appends, while erasing needs
        // a line, so that case falls through to the insertion.
        size_t at = random() % (b.size() + 1);
        if (random() % 2 && at < b.size())
          b.erase(b.begin() + long(at));
        else
          b.insert(b.begin() + long(at), WORDS[random() % alphabet]);
      }
    }
    std::string old_text = join(a), new_text = join(b);
    // Each word ends in a line feed, so this removes just that byte: "a\r\n" becomes "a\r", and a
    // text of one empty line becomes empty.
    if (random() % 3 == 0 && !old_text.empty())
      old_text.pop_back();
    if (random() % 3 == 0 && !new_text.empty())
      new_text.pop_back();
    files.write(old_text, new_text);
    // The hook points at a local and the counts add up over all rounds. It is cleared before the
    // ASSERTs, which may leave the function.
    git::diff_hooks.counts = &counts;
    std::pmr::vector<Hunk> hunks = git::diff_lines(old_text, new_text);
    git::diff_hooks.counts = nullptr;
    ASSERT_TRUE(diff_check::rebuilds(old_text, new_text, hunks)) << round;
    std::pair<int64_t, int64_t> ours = {diff_check::removed(hunks), diff_check::added(hunks)};
    // Only the sums are compared: minimal diffs may choose different lines, but they agree on how
    // many.
    ASSERT_EQ(ours, files.git_numstat("--minimal")) << round << "\n" << old_text << "\n--\n" << new_text;
    ASSERT_EQ(ours, files.gnu_minimal()) << round;
  }
  // A search that runs out of budget may settle for a longer diff, and the equal sums above would
  // no longer be guaranteed.
  EXPECT_EQ(counts.out_of_budget, 0) << "the sizes are meant to stay within every search's budget";
  EXPECT_GT(counts.searches, 100);
}

TEST(Diff_Compare, AUniqueAlignmentGivesGitsHunks) {
  Files files;
  std::mt19937_64 random(66);
  for (int round = 0; round < 60; round++) {
    int size = 1 + int(random() % 200), fresh = 0;
    std::vector<std::string> a, b;
    // Each old line occurs once and inserted lines take fresh numbers, so every kept line has
    // exactly one counterpart.
    for (int i = 0; i < size; i++) a.push_back("line " + std::to_string(i) + "\n");
    // Blocks of deleted, inserted or replaced lines with at least one unchanged line between.
    for (int i = 0; i < size;) {
      if (random() % 4 == 0) {
        int removed = int(random() % 4), added = int(random() % 4);
        if (removed + added == 0)
          added = 1;
        for (int k = 0; k < added; k++) b.push_back("new " + std::to_string(fresh++) + "\n");
        // This may pass the end: with 5 lines, i at 4 and 3 removed, i becomes 7. The last line is
        // then simply deleted, and the check below keeps the index in bounds.
        i += removed;
      }
      // The line after a block is always kept, which stops two blocks from touching and merging
      // into one hunk.
      if (i < size)
        b.push_back(a[size_t(i)]);
      i++;
    }
    std::string old_text = join(a), new_text = join(b);
    if (round % 2) {  // the same last line on both sides without its line feed
      // Both sides lose the line feed or neither does. Taken from one side only, it would turn the
      // shared last line into a change.
      if (!b.empty() && b.back() == a.back())
        new_text.pop_back(), old_text.pop_back();
    }
    files.write(old_text, new_text);
    std::pmr::vector<Hunk> hunks = git::diff_lines(old_text, new_text);
    EXPECT_EQ(std::vector<Hunk>(hunks.begin(), hunks.end()), files.git_hunks()) << round;
  }
}

// Changes the text by a seeded handful of deleted, inserted, replaced and moved blocks.
std::string edited(std::string_view text, uint64_t seed, int edits) {
  std::pmr::vector<int64_t> starts = git::line_starts(text);
  std::vector<std::string> lines;
  for (size_t i = 0; i + 1 < starts.size(); i++)
    lines.emplace_back(text.substr(size_t(starts[i]), size_t(starts[i + 1] - starts[i])));
  std::mt19937_64 random(seed);
  // More than 100 lines must remain, so the remainder below is taken by more than 50. A block
  // starts at size - 51 at the latest and has at most 20 lines, which keeps at + count inside the
  // list.
  for (int e = 0; e < edits && lines.size() > 100; e++) {
    size_t at = random() % (lines.size() - 50), count = 1 + random() % 20;
    switch (random() % 4) {
    case 0: lines.erase(lines.begin() + long(at), lines.begin() + long(at + count)); break;
    case 1: lines.insert(lines.begin() + long(at), "/* inserted " + std::to_string(e) + " */\n"); break;
    case 2: lines[at] = "  edited(" + std::to_string(e) + ");\n"; break;
    default: {
      std::vector<std::string> block(lines.begin() + long(at), lines.begin() + long(at + count));
      lines.erase(lines.begin() + long(at), lines.begin() + long(at + count));
      // Drawn after the block is taken out, so the position is valid in the shortened list.
      size_t to = random() % lines.size();
      lines.insert(lines.begin() + long(to), block.begin(), block.end());
    }
    }
  }
  return join(lines);
}

TEST(Diff_Compare, RealTextsRebuildBesideGit) {
  Files files;
  struct Pair {
    std::string what, old_text, new_text;
  };
  std::vector<Pair> pairs;
  pairs.push_back({"GPL-2 to GPL-3", test_support::read_all("/usr/share/common-licenses/GPL-2"),
                   test_support::read_all("/usr/share/common-licenses/GPL-3")});
  for (const char *grammar : {"tree-sitter-c", "tree-sitter-bash"}) {
    std::string parser =
        test_support::read_all(std::string(ORVEX_SOURCE_DIR) + "/node_modules/" + grammar + "/src/parser.c");
    // The seed is the length of the grammar's name, 13 and 16, so the two parsers get different
    // edits.
    pairs.push_back({std::string(grammar) + " parser.c, seeded edits", parser,
                     edited(parser, std::string_view(grammar).size(), 40)});
  }
  for (const Pair &p : pairs) {
    // A text that was not read must stop the test here, as two empty texts would pass the checks
    // below.
    ASSERT_GT(p.old_text.size(), 10000u) << p.what << " is missing";
    files.write(p.old_text, p.new_text);
    std::pmr::vector<Hunk> hunks = git::diff_lines(p.old_text, p.new_text);
    EXPECT_TRUE(diff_check::rebuilds(p.old_text, p.new_text, hunks)) << p.what;
    auto git_default = files.git_numstat(""), git_minimal = files.git_numstat("--minimal");
    auto gnu_minimal = files.gnu_minimal();
    // The figures are only reported. What must hold is the rebuilding and the bound on removed
    // lines; added minus removed is the same for any diff of one pair, so bounding one bounds the
    // other.
    std::printf("%s: ours -%ld +%ld in %zu hunks; git -%ld +%ld; git --minimal -%ld +%ld; diff --minimal -%ld +%ld\n",
                p.what.c_str(), long(diff_check::removed(hunks)), long(diff_check::added(hunks)), hunks.size(),
                long(git_default.first), long(git_default.second), long(git_minimal.first), long(git_minimal.second),
                long(gnu_minimal.first), long(gnu_minimal.second));
    // git's --minimal still gives up on lines that occur very often (the licences' empty lines), GNU
    // diff's does not: no diff removes fewer lines than its.
    EXPECT_GE(diff_check::removed(hunks), gnu_minimal.first) << p.what;
  }
}

}
