// The line diff on cases small enough to state their hunks, and on seeded random pairs checked by
// rebuilding the new text; its hash table with every line colliding; its scratch memory.
#include "git/diff.h"

#include <gtest/gtest.h>

#include <random>
#include <set>
#include <string>
#include <vector>

#include "../support/counting_memory.h"
#include "diff_check.h"
#include "platform/temp.h"

namespace {

using git::Hunk;

std::string numbered(const char *prefix, int from, int to) {
  std::string s;
  for (int i = from; i < to; i++) s += prefix + std::to_string(i) + "\n";
  return s;
}

// Copies the hunks into a plain vector, the type of the expected lists, so that EXPECT_EQ can
// compare them.
std::vector<Hunk> diff(std::string_view a, std::string_view b) {
  std::pmr::vector<Hunk> h = git::diff_lines(a, b);
  return {h.begin(), h.end()};
}

// Hunks are written {old_start, old_count, new_start, new_count} with lines counted from 0. A
// count of 0 marks the side where nothing changed, and its start is the line before which the
// change falls.
struct Diff_Case {
  const char *what;
  std::string old_text, new_text;
  std::vector<Hunk> hunks;
};

TEST(Diff_Lines, Cases) {
  std::string ten = numbered("line ", 0, 10);
  std::string ten_plus = numbered("line ", 0, 3) + "new\n" + numbered("line ", 3, 10);
  std::string replaced_old = numbered("old ", 0, 5000), replaced_new = numbered("new ", 0, 4000);
  const Diff_Case cases[] = {
      {"two empty texts", "", "", {}},
      {"equal texts", "a\nb\nc", "a\nb\nc", {}},
      {"empty against one line", "", "a\n", {{0, 0, 0, 1}}},
      {"one line against empty", "a\n", "", {{0, 1, 0, 0}}},
      {"a missing final line feed makes the line differ", "x", "x\n", {{0, 1, 0, 1}}},
      {"a line feed alone is one line", "\n", "", {{0, 1, 0, 0}}},
      {"one line inserted after the third of ten", ten, ten_plus, {{3, 0, 3, 1}}},
      {"one line deleted", "a\nb\nc\n", "a\nc\n", {{1, 1, 1, 0}}},
      {"CR LF is not LF", "a\r\nb\n", "a\nb\n", {{0, 1, 0, 1}}},
      {"changes one unchanged line apart are two hunks",
       "a\nb\nc\nd\ne\n",
       "a\nB\nc\nD\ne\n",
       {{1, 1, 1, 1}, {3, 1, 3, 1}}},
      {"changes with no unchanged line between are one", "a\nb\nc\nd\n", "a\nB\nC\nd\n", {{1, 2, 1, 2}}},
      {"a deletion next to a replacement is one", "a\nb\nc\nd\n", "a\nC\nd\n", {{1, 2, 1, 1}}},
      {"a line without counterpart inside equal neighbours", "a\nb\nu\na\nb\n", "a\nb\na\nb\n", {{2, 1, 2, 0}}},
      {"a wholly replaced long text", replaced_old, replaced_new, {{0, 5000, 0, 4000}}},
      {"insertion at the top", "b\nc\n", "a\nb\nc\n", {{0, 0, 0, 1}}},
      {"deletion at the end without final line feed", "a\nb\nc", "a\nb\n", {{2, 1, 2, 0}}},
      {"a moved line", "a\nb\nc\nd\n", "b\nc\nd\na\n", {{0, 1, 0, 0}, {4, 0, 3, 1}}},
  };
  for (const Diff_Case &c : cases) {
    std::vector<Hunk> got = diff(c.old_text, c.new_text);
    EXPECT_EQ(got, c.hunks) << c.what;
    // Checked beside the exact hunks, so a row whose expected hunks do not lead to its new text
    // fails as well.
    EXPECT_TRUE(diff_check::rebuilds(c.old_text, c.new_text, got)) << c.what;
  }
}

TEST(Diff_Lines, AWhollyReplacedTextNeedsNoSearch) {
  git::Diff_Counts counts;
  git::diff_hooks.counts = &counts;
  // "keep" and "end" are shared, and none of the 3000 lines between them has a counterpart. The
  // one hunk {1, 3000, 1, 3000} must come out without a single search.
  std::vector<Hunk> got =
      diff("keep\n" + numbered("old ", 0, 3000) + "end\n", "keep\n" + numbered("new ", 0, 3000) + "end\n");
  git::diff_hooks.counts = nullptr;
  EXPECT_EQ(got, (std::vector<Hunk>{{1, 3000, 1, 3000}}));
  EXPECT_EQ(counts.searches, 0);
}

TEST(Line_Starts, Cases) {
  struct Case {
    std::string text;
    std::vector<int64_t> starts;
  };
  // 31 characters and a line feed fill the bytes 0 to 31. The next line feed is byte 32, the first
  // of the second step, and the third is byte 64, so the starts are 32, 33 and 65, with the end at
  // 66.
  std::string block(31, 'x');
  const Case cases[] = {
      {"", {0}},
      {"\n", {0, 1}},
      {"a", {0, 1}},
      {"a\nb", {0, 2, 3}},
      {"a\nb\n", {0, 2, 4}},
      {"\n\n\n", {0, 1, 2, 3}},
      // Line feeds on both sides of the 32-byte steps.
      {block + "\n" + "\n" + block + "\n" + "y", {0, 32, 33, 65, 66}},
  };
  for (const Case &c : cases) {
    std::pmr::vector<int64_t> got = git::line_starts(c.text);
    EXPECT_EQ(std::vector<int64_t>(got.begin(), got.end()), c.starts) << c.text;
  }
  std::mt19937_64 random(7);
  // Lengths from 0 to 199 cover texts shorter than one 32-byte step as well as several steps with
  // a remainder.
  for (int round = 0; round < 200; round++) {
    std::string text(random() % 200, 'a');
    for (char &ch : text)
      if (random() % 5 == 0)
        ch = '\n';
    // The expected starts are found byte by byte: 0, the place after each line feed, and the
    // text's end if no line feed stands there. A final line feed has already added the end, so it
    // must not be added twice.
    std::vector<int64_t> want = {0};
    for (size_t i = 0; i < text.size(); i++)
      if (text[i] == '\n')
        want.push_back(int64_t(i) + 1);
    if (!text.empty() && text.back() != '\n')
      want.push_back(int64_t(text.size()));
    std::pmr::vector<int64_t> got = git::line_starts(text);
    ASSERT_EQ(std::vector<int64_t>(got.begin(), got.end()), want) << text;
  }
}

TEST(Diff_Lines, CostLimit) {
  // Neighbouring rows stand on both sides of a step: 65533 still gives 256 and 65534 already gives
  // 385, and likewise at the next two steps.
  const std::pair<int64_t, int64_t> cases[] = {
      {0, 256}, {65533, 256}, {65534, 385}, {148222, 385}, {148223, 578}, {334081, 578}, {334082, 868},
  };
  for (auto [kept, limit] : cases) EXPECT_EQ(git::diff_cost_limit(kept), limit) << kept;
}

// Texts of lines drawn from a small alphabet, with empty lines, CR LF and sometimes no final line
// feed; the new text is an edit of the old one or drawn on its own.
struct Random_Pair {
  std::string old_text, new_text;
};

// Takes all its choices from the caller's generator, so a round's pair depends on the seed and on
// the rounds before it. A text has at most max_lines - 1 lines before the edits, and may have
// none.
Random_Pair random_pair(std::mt19937_64 &random, int max_lines) {
  static const char *const WORDS[] = {"a\n", "b\n", "c\n", "\n", "a\r\n", "d\n", "e\n", "f\n", "g\n", "h\n"};
  int alphabet = 2 + int(random() % 8);
  auto line = [&] { return std::string(WORDS[random() % alphabet]); };
  std::vector<std::string> a(random() % max_lines);
  for (std::string &l : a) l = line();
  std::vector<std::string> b;
  if (random() % 4 == 0) {
    b.resize(random() % max_lines);
    for (std::string &l : b) l = line();
  } else {
    b = a;
    // Zero edits are possible, which also gives pairs of equal texts.
    for (int edits = int(random() % 12); edits > 0; edits--) {
      // The position may be one past the last line: an insertion then appends, while the deletion
      // and the replacement do nothing.
      size_t at = b.empty() ? 0 : random() % (b.size() + 1);
      switch (random() % 3) {
      case 0: b.insert(b.begin() + at, line()); break;
      case 1:
        if (at < b.size())
          b.erase(b.begin() + at);
        break;
      default:
        if (at < b.size())
          b[at] = line();
        break;
      }
    }
  }
  auto join = [&](const std::vector<std::string> &lines) {
    std::string s;
    for (const std::string &l : lines) s += l;
    if (!s.empty() && random() % 3 == 0)
      s.pop_back();  // no final line feed
    return s;
  };
  // Values in braces are evaluated from left to right, so the two joins draw from the generator in
  // a fixed order.
  return {join(a), join(b)};
}

// Gives every line the same hash, so that only a comparison of the contents can tell two lines
// apart.
uint64_t colliding_hash(std::string_view) { return 42; }

TEST(Diff_Lines, RandomPairsRebuildAndKeepLinesWithoutCounterpartInHunks) {
  std::mt19937_64 random(20261218);
  for (int round = 0; round < 2000; round++) {
    Random_Pair pair = random_pair(random, 60);
    std::pmr::vector<Hunk> hunks = git::diff_lines(pair.old_text, pair.new_text);
    ASSERT_TRUE(diff_check::rebuilds(pair.old_text, pair.new_text, hunks)) << round;
    // A line whose content the other text lacks is changed wherever it stands.
    std::pmr::vector<int64_t> a = git::line_starts(pair.old_text), b = git::line_starts(pair.new_text);
    // The starts include the text's end, so line i runs from starts[i] to starts[i + 1], and the
    // last entry begins no line.
    auto lines_of = [](std::string_view text, const std::pmr::vector<int64_t> &starts) {
      std::vector<std::string> lines;
      for (size_t i = 0; i + 1 < starts.size(); i++)
        lines.emplace_back(text.substr(size_t(starts[i]), size_t(starts[i + 1] - starts[i])));
      return lines;
    };
    std::vector<std::string> old_lines = lines_of(pair.old_text, a), new_lines = lines_of(pair.new_text, b);
    std::set<std::string> old_set(old_lines.begin(), old_lines.end()), new_set(new_lines.begin(), new_lines.end());
    // One flag for each line, set for those a hunk covers on its side. The rebuild check has
    // passed by now, so the hunks are within bounds.
    std::vector<bool> old_in_hunk(old_lines.size()), new_in_hunk(new_lines.size());
    for (const Hunk &h : hunks) {
      for (int64_t i = 0; i < h.old_count; i++) old_in_hunk[size_t(h.old_start + i)] = true;
      for (int64_t j = 0; j < h.new_count; j++) new_in_hunk[size_t(h.new_start + j)] = true;
    }
    // A line that both texts contain may stand in a hunk or outside it; only one that the other
    // text lacks is bound to be in one.
    for (size_t i = 0; i < old_lines.size(); i++)
      ASSERT_TRUE(new_set.count(old_lines[i]) || old_in_hunk[i]) << round << ": old line " << i;
    for (size_t j = 0; j < new_lines.size(); j++)
      ASSERT_TRUE(old_set.count(new_lines[j]) || new_in_hunk[j]) << round << ": new line " << j;
  }
}

TEST(Diff_Lines, LinesWhoseHashesCollideAreToldApart) {
  std::mt19937_64 random(99);
  for (int round = 0; round < 300; round++) {
    Random_Pair pair = random_pair(random, 40);
    std::vector<Hunk> plain = diff(pair.old_text, pair.new_text);
    // The hook is global, so it is set for this call alone and cleared before the ASSERT, which
    // could otherwise leave it on for the tests that follow.
    git::diff_hooks.hash = colliding_hash;
    std::vector<Hunk> colliding = diff(pair.old_text, pair.new_text);
    git::diff_hooks.hash = nullptr;
    ASSERT_EQ(colliding, plain) << round;
  }
  git::diff_hooks.hash = colliding_hash;
  // With all hashes equal, "old" and "new" must still count as different and both "same" lines as
  // equal, which leaves one replaced line.
  std::vector<Hunk> got = diff("same\nold\nsame\n", "same\nnew\nsame\n");
  git::diff_hooks.hash = nullptr;
  EXPECT_EQ(got, (std::vector<Hunk>{{1, 1, 1, 1}}));
}

TEST(Diff_Lines, MiddlesBeyondTheIdentityRangeAreOneHunk) {
  std::string a = "p\na\nb\nc\nq\n", b = "p\nA\nb\nC\nq\n";  // middles of 3 and 3 lines
  // The limit is on the two middles together and is inclusive: once the shared "p" and "q" are set
  // aside, 3 + 3 lines just fit into 6. At 5 the shared "b" is no longer looked for, and the
  // middle becomes one hunk.
  git::diff_hooks.max_middle_lines = 6;
  std::vector<Hunk> within = diff(a, b);
  git::diff_hooks.max_middle_lines = 5;
  std::vector<Hunk> beyond = diff(a, b);
  // Set back before the checks, so that later tests diff without this small limit.
  git::diff_hooks.max_middle_lines = INT32_MAX;
  EXPECT_EQ(within, (std::vector<Hunk>{{1, 1, 1, 1}, {3, 1, 3, 1}}));
  EXPECT_EQ(beyond, (std::vector<Hunk>{{1, 3, 1, 3}}));
}

TEST(Diff_Lines, APathologicalPairEndsWithACoarserDiffThatRebuilds) {
  std::mt19937_64 random(5);
  std::string a, b;
  // Two distinct lines drawn at random over 100,000 lines leave no line without a counterpart to
  // set aside and a great many alignments to search.
  for (int i = 0; i < 100000; i++) a += random() % 2 ? "x\n" : "y\n";
  for (int i = 0; i < 100000; i++) b += random() % 2 ? "x\n" : "y\n";
  git::Diff_Counts counts;
  git::diff_hooks.counts = &counts;
  std::pmr::vector<Hunk> hunks = git::diff_lines(a, b);
  git::diff_hooks.counts = nullptr;
  // Only the rebuilding is asked for, not a minimal diff or certain hunks, since a search that
  // gives up may return a longer one.
  EXPECT_TRUE(diff_check::rebuilds(a, b, hunks));
  EXPECT_GT(counts.out_of_budget, 0) << "the pair is meant to exhaust the search's budget";
}

TEST(Diff_Lines, OnlyTheHunksComeFromTheCallersAllocator) {
  platform::free_temp();
  std::string a = numbered("l", 0, 2000), b = a;
  for (int i = 0; i < 9; i++) b.replace(b.find("\nl" + std::to_string(i * 100 + 50) + "\n") + 1, 1, "L");
  size_t before = platform::temp_bytes_in_use();
  test_support::Counting_Memory counting;
  {
    std::pmr::vector<Hunk> hunks = git::diff_lines(a, b, &counting);
    EXPECT_EQ(hunks.size(), 9u);
    EXPECT_EQ(hunks.capacity(), 16u) << "8, then doubled";
    EXPECT_EQ(counting.allocations, 2u) << "only the hunks come from the caller's allocator";
    EXPECT_EQ(platform::temp_bytes_in_use(), before) << "the working memory is the call's own";
    // Equal texts have no hunks, and then nothing at all is taken from the caller's allocator.
    EXPECT_EQ(git::diff_lines(a, a, &counting).capacity(), 0u);
  }
  // Into temporary memory: the hunks stay there, and nothing else does.
  std::pmr::vector<Hunk> hunks = git::diff_lines(a, b, platform::temp_resource());
  // The bound is below the size of one table of line starts, which has 2,001 entries for these
  // texts, so a table left behind in temporary memory would exceed it.
  EXPECT_LT(platform::temp_bytes_in_use(), before + 2000 * sizeof(int64_t));
  ASSERT_EQ(hunks.size(), 9u);
  EXPECT_EQ(hunks[0], (Hunk{50, 1, 50, 1}));
  EXPECT_TRUE(diff_check::rebuilds(a, b, hunks));
  platform::free_temp();
}

}
