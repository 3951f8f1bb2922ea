/*
 * Runs compiled queries over texts cut into pieces and checks the status and byte range that come
 * back. Most tests go through query and first_match, which compile a pattern and take the first
 * match of a fresh scanner over the whole text. The rest call next_match, scan_all and find_all
 * directly to see what a stop flag, a limit or a failing expression leaves behind.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "options.h"
#include "pieces.h"
#include "search/find.h"
#include "search/scanner.h"

using namespace search;
using search_test::cut_text;

namespace {

using search_test::LIT;
using search_test::RE;
constexpr Search_Options LIT_W{false, true, true};

Query_Ptr query(const char *pattern, Search_Options o) {
  Compiled c = compile(pattern, o);
  // The ASSERT macros return without a value, so they cannot be used in a function that returns
  // one. After a failed compile the caller therefore gets a null query.
  EXPECT_TRUE(c.query) << c.error.message;
  // The move has to be spelled out, since returning a member of a local object does not move it
  // implicitly.
  return std::move(c.query);
}

Scan_Result first_match(const Search_Query *q, const text::Node *root) {
  Scanner s = scanner_make(q, root);
  return next_match(s, 0, s.length, false);
}

}

TEST(Scanner, MatchesAcrossPieceSeams) {
  struct Case {
    const char *pattern;
    Search_Options options;
    Search_Plan plan;
    std::vector<std::string> pieces;
    int64_t start, end;
  };
  const std::vector<std::string> abcd = {"ab", "cd"};
  const Case cases[] = {
      {"bc", LIT, Search_Plan::One_Literal, abcd, 1, 3},
      // Longer than the piece in the middle: the seam copy reaches past the window end.
      {"abcdefgh", LIT, Search_Plan::One_Literal, {"xab", "cde", "fgh"}, 1, 9},
      {"zz|bc|q", RE, Search_Plan::Literal_Set, abcd, 1, 3},
      // The start lies within the look-behind margin of the piece start: a gathered copy.
      {"(?<=foo)bar", RE, Search_Plan::Bounded_Prefilter, {"xfoo", "bar"}, 4, 7},
      // NOTBOL applies only to the copy, which begins before the line break.
      {"^x", RE, Search_Plan::Bounded_Prefilter, {"ab\n", "xy"}, 3, 4},
      {"\\w+foo", RE, Search_Plan::Unbounded_Prefilter, {"-- ab", "cf", "oo"}, 3, 9},
      {"c.d",
       RE,
       Search_Plan::Bounded_Prefilter,
       {"abc", "\xC3",
        "\xA9"
        "d"},
       2,
       6},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.pattern);
    Query_Ptr q = query(c.pattern, c.options);
    // The plan decides how the text is searched, so a case whose plan changed would no longer test
    // the seam it was written for.
    EXPECT_EQ(q->plan, c.plan);
    std::string whole;
    std::vector<int64_t> cuts;
    // The running length after each piece becomes a cut, so the last cut equals the length of the
    // text. The node count below confirms that this adds no piece and that the seams are where the
    // case wants them.
    for (const std::string &p : c.pieces) cuts.push_back(int64_t((whole += p).size()));
    auto b = cut_text(whole, cuts);
    ASSERT_EQ(text::node_count(b->root), int32_t(c.pieces.size()));
    const Scan_Result r = first_match(q.get(), b->root);
    EXPECT_EQ(r.status, Scan_Status::Found);
    EXPECT_EQ(r.start, c.start);
    EXPECT_EQ(r.end, c.end);
  }
}

TEST(Scanner, MatchLongerThanThePrefilterReachIsFound) {
  // 'foo' is a hit whose match runs 100 KiB on: past 65536 bytes the prefilter gives way to
  // windows over the whole text.
  std::string text = "xx foo";
  // The filler runs through the alphabet in order, so it contains neither "foo" nor "bar". The
  // match can only begin at 3 and end before " tail", 5 bytes from the end.
  for (int i = 0; i < 100 * 1024; ++i) text += char('a' + i % 26);
  text += "bar tail";
  std::vector<int64_t> cuts;
  for (int64_t k = 1000; k < int64_t(text.size()); k += 7777) cuts.push_back(k);
  auto b = cut_text(text, cuts);
  Query_Ptr q = query("foo[\\s\\S]*bar", RE);
  EXPECT_EQ(q->plan, Search_Plan::Bounded_Prefilter);
  const Scan_Result r = first_match(q.get(), b->root);
  EXPECT_EQ(r.status, Scan_Status::Found);
  EXPECT_EQ(r.start, 3);
  EXPECT_EQ(r.end, int64_t(text.size()) - 5);
}

TEST(Scanner, WholeWordsUseTheWiderWordTest) {
  struct Case {
    const char *pattern, *text;
    int64_t start;  // -1: no match
  };
  // In "concatenate cat" the hit at 3 has letters on both sides and is passed over for the one at
  // 12. Both ends of the text count as word boundaries, so "ab" matches all of "ab".
  const Case cases[] = {
      {"cat", "concatenate cat", 12},
      {"x", "x\xC2\xB2 x", 4},            // superscript two is a digit by numeric type
      {"x", "\xC3\xA9x x\xC3\xA9 x", 8},  // letters around the first two
      {"x", "_x x", 3},
      {"x", "\xFFx", 1},  // an invalid byte is no word character
      {"ab", "ab", 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.text);
    Query_Ptr q = query(c.pattern, LIT_W);
    auto b = search_test::one_piece(c.text);
    const Scan_Result r = first_match(q.get(), b->root);
    if (c.start < 0) {
      EXPECT_EQ(r.status, Scan_Status::None);
    } else {
      EXPECT_EQ(r.status, Scan_Status::Found);
      EXPECT_EQ(r.start, c.start);
    }
  }
}

TEST(Scanner, EmptyTextAndEmptyPlan) {
  Query_Ptr empty_match = query("x*", RE);
  // A null root is empty text, where "x*" still matches. The range is 0 to 0, so only the status
  // tells this apart from no match.
  const Scan_Result r = first_match(empty_match.get(), nullptr);
  EXPECT_EQ(r.status, Scan_Status::Found);
  EXPECT_EQ(r.start, 0);
  EXPECT_EQ(r.end, 0);
  Query_Ptr lit = query("x", LIT);
  EXPECT_EQ(first_match(lit.get(), nullptr).status, Scan_Status::None);
  Query_Ptr none = query("", LIT);
  auto b = search_test::one_piece("abc");
  EXPECT_EQ(first_match(none.get(), b->root).status, Scan_Status::None);
}

TEST(Scanner, StopAndFailureKeepWhatWasFound) {
  const std::atomic<bool> stop{true};
  auto b = search_test::one_piece("ab ab ab");
  // A plain literal, an expression that starts with a literal and one with an open-ended start:
  // each would match at 0, but the flag is already set, so the range stays 0, 0.
  for (const char *p : {"ab", "a.", "\\w+b"}) {
    Query_Ptr q = query(p, RE);
    Scanner s = scanner_make(q.get(), b->root, &stop);
    const Scan_Result r = next_match(s, 0, s.length, false);
    EXPECT_EQ(r.status, Scan_Status::Stopped) << p;
    EXPECT_EQ(r.start, 0);
    EXPECT_EQ(r.end, 0);
  }

  std::atomic<bool> later{false};
  Query_Ptr q = query("ab", LIT);
  Scanner s = scanner_make(q.get(), b->root, &later);
  std::vector<Match_Range> out;
  // The limit ends the scan after the matches at 0 and 3. The next call resumes at 5 and appends
  // to the same list, so when it is stopped the two matches remain and the one at 6 is not added.
  EXPECT_EQ(scan_all(s, 0, s.length, &out, 2), Scan_Status::Found);
  later = true;
  EXPECT_EQ(scan_all(s, out.back().end, s.length, &out, 0), Scan_Status::Stopped);
  EXPECT_EQ(out.size(), 2u);

  // Exponential backtracking runs into PCRE2's match limit after the first match.
  auto hard = search_test::one_piece("aa\n" + std::string(40, 'a') + "c");
  // The $ also matches before a line feed inside the text, so "aa" is found first. The 40 letters
  // before the c then exhaust the match limit: find_all returns false but leaves the first match
  // in the list.
  Query_Ptr bad = query("(a+)+$", RE);
  std::vector<Match_Range> found;
  EXPECT_FALSE(find_all(bad.get(), hard->root, 0, INT64_MAX, &found, 0, nullptr));
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0], (Match_Range{0, 2}));
}
