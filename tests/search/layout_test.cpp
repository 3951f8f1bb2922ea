// Faults an outside differential test found: each row is searched as one piece, cut at every single
// offset and in 1- to 3-byte pieces. find_all must list the expected matches in every layout, and
// find_prev must answer from that same sequence of matches wherever it starts looking back.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "oracle.h"
#include "search/find.h"

using namespace search;
using search_test::all_matches;
using search_test::same;

namespace {

constexpr Search_Options LIT{false, true, false}, LIT_I{false, false, false};
constexpr Search_Options LIT_W{false, true, true}, LIT_IW{false, false, true};
constexpr Search_Options RE{true, true, false}, RE_W{true, true, true}, RE_IW{true, false, true};

std::string repeat(std::string_view s, int n) {
  std::string out;
  out.reserve(s.size() * size_t(n));
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

struct Row {
  std::string name;
  std::string pattern;
  Search_Options options;
  std::string text;
  // nullopt: the matches PCRE2's own iteration finds over the flat text.
  std::optional<std::vector<Match_Range>> want;
};

// Every layout when `every_cut`; otherwise one piece and pieces of 1 to 3 bytes, or with `whole_only`
// one piece and a cut at each offset of `cuts`.
void check(const Row &row, bool every_cut, const std::vector<int64_t> &previous_from, bool whole_only = false,
           const std::vector<int64_t> &cuts = {}) {
  SCOPED_TRACE(row.name);
  Compiled c = compile(row.pattern, row.options);
  ASSERT_TRUE(c.query) << c.error.message;
  const Search_Query *q = c.query.get();
  const std::vector<Match_Range> want = row.want ? *row.want : search_test::pcre2_matches(q->expression, row.text);
  std::vector<search_test::Layout> layouts;
  if (whole_only) {
    layouts.push_back({"one piece", search_test::one_piece(row.text)});
    for (int64_t k : cuts) layouts.push_back({"cut at " + std::to_string(k), search_test::cut_text(row.text, {k})});
  } else {
    layouts = search_test::layouts(row.text, every_cut);
  }
  for (const search_test::Layout &layout : layouts) {
    SCOPED_TRACE(layout.name);
    const std::vector<Match_Range> all = all_matches(q, layout.buffer->root);
    ASSERT_TRUE(same(all, want));
    std::vector<int64_t> positions = previous_from;
    if (positions.empty())
      for (int64_t a = 0; a <= int64_t(row.text.size()); ++a) positions.push_back(a);
    for (int64_t a : positions) {
      const Find_Result got = find_prev(q, layout.buffer->root, a, false);
      const Find_Result expected = search_test::previous_in(all, a);
      ASSERT_EQ(got.found, expected.found) << "previous from " << a;
      ASSERT_EQ(got.start, expected.start) << "previous from " << a;
      ASSERT_EQ(got.end, expected.end) << "previous from " << a;
    }
  }
}

}

TEST(Layout, ShortTextsInEveryLayout) {
  const std::string greek = "\xCF\x82 \xCE\xA9mega";                // final sigma, blank, capital omega + "mega"
  const std::string words = "int\xC2\xB2 x\xC2\xB2 a\xE2\x91\xA0";  // int², x², a① (digits by numeric type)
  const Row rows[] = {
      // A stray byte in a caseless literal: searched as bytes, ASCII letters folded.
      {"caseless invalid byte",
       "\xFF",
       LIT_I,
       "a\xFF"
       "b\xFF",
       {{{1, 2}, {3, 4}}}},
      {"caseless x\\xFFy", "x\xFFy", LIT_I, "X\xFFY x\xFFy x\xFEy", {{{0, 3}, {4, 7}}}},
      {"case-sensitive x\\xFFy", "x\xFFy", LIT, "X\xFFY x\xFFy", {{{4, 7}}}},
      // Only ASCII letters fold in such a literal: the lower-case omega is another text.
      {"caseless non-ASCII with a stray byte", "\xCE\xA9\xFF", LIT_I, "\xCE\xA9\xFF \xCF\x89\xFF", {{{0, 3}}}},
      {"caseless whole-word invalid byte", "x\xFF", LIT_IW, "X\xFF ax\xFF", {{{0, 2}}}},
      // One word definition: superscript and circled digits are word characters in every plan.
      {"literal int, whole word", "int", LIT_W, words, {{}}},
      {"regex int|int, whole word", "int|int", RE_W, words, {{}}},
      {"regex int, whole word", "int", RE_W, words, {{}}},
      {"regex x|a, whole word", "x|a", RE_W, words, {{}}},
      {"caseless regex INT, whole word", "INT", RE_IW, words, {{}}},
      {"literal x, whole word, plain digits", "x", LIT_W, "x2 x", {{{3, 4}}}},
      {"regex x|y, whole word, letters around", "x|y", RE_W, "\xC3\xA9x y", {{{4, 5}}}},
      // Character types on non-ASCII text.
      {"\\S+ on Greek", "\\S+", RE, greek, {{{0, 2}, {3, 9}}}},
      {"\\W+ on punctuation and emoji",
       "\\W+",
       RE,
       "a\xE2\x80\x94\xF0\x9F\x98\x80"
       "b",
       {{{1, 8}}}},
      {"\\D+ on CJK",
       "\\D+",
       RE,
       "1\xE4\xB8\xAD\xE6\x96\x87"
       "2",
       {{{1, 7}}}},
      // Without Unicode properties for the types, \w is ASCII: only "mega" (its complement \W above
      // takes in every non-ASCII character).
      {"\\w+ on Greek and CJK", "\\w+", RE, "\xCE\xA9mega \xE4\xB8\xAD!", {{{2, 6}}}},
      {"\\S+ by PCRE2", "\\S+", RE, "\xCF\x82\xFF\xCE\xA9 e\xCC\x81 \xF0\x9F\x98\x80", std::nullopt},
      // \G holds where a search begins, never where matching resumes inside it.
      {"\\Gfoo after a blank", "\\Gfoo", RE, " foo", {{}}},
      {"\\Gfoo in a row", "\\Gfoo", RE, "foofoo foo", {{{0, 3}, {3, 6}}}},
      {"\\G. by PCRE2", "\\G.", RE,
       "ab\xCE\xA9\xFF"
       "c",
       std::nullopt},
      {"\\Gb|a", "\\Gb|a", RE, "xab ab", {{{1, 2}, {2, 3}, {4, 5}, {5, 6}}}},
      // \K: the match is reported from where \K stood, even past a piece or copy edge.
      {"foo\\K after 63 bytes", "foo\\K", RE, repeat("x", 63) + "foo", {{{66, 66}}}},
      {"a\\Kb", "a\\Kb", RE, "ab xab", {{{1, 2}, {5, 6}}}},
      // Matches that run across lines, found back from any position.
      {"[\\s\\S]{2} over lines", "[\\s\\S]{2}", RE, repeat("ab\n", 7), std::nullopt},
      {"\\s+ runs", "\\s+", RE, "a \n b\n\nc", std::nullopt},
  };
  for (const Row &row : rows) check(row, true, {});
}

TEST(Layout, FindPrevKeepsToTheSequenceOfFindAll) {
  // 90,003 bytes: the look-back window starts at a line start, yet every match but the last
  // crosses a line feed, so only the sequence from the text start is right.
  const std::string lines = repeat("ab\n", 30001);
  // One line of over 1 MiB: no line start within reach of the look-back.
  const std::string line = "head\n" + repeat("x", 1100000);
  const int64_t n = int64_t(line.size());
  const Row rows[] = {
      {"[\\s\\S]{2} on ab\\n x 30001", "[\\s\\S]{2}", RE, lines, std::nullopt},
      {".{3} in a long line", ".{3}", RE, line, std::nullopt},
      {"xx literal in a long line", "xx", LIT, line, std::nullopt},
  };
  check(rows[0], false, {90003, 90002, 90001, 65537, 4});
  {
    Compiled c = compile(rows[0].pattern, rows[0].options);
    auto b = search_test::one_piece(lines);
    const Find_Result r = find_prev(c.query.get(), b->root, 90003, false);
    EXPECT_EQ(r.start, 90000);
    EXPECT_EQ(r.end, 90002);
  }
  check(rows[1], false, {n, n - 1, n - 2, n - 65537, 1048581, 7}, true, {5, n / 2, n - 1});
  // A literal has no expression to ask: it matches at every second offset of the line.
  std::vector<Match_Range> xx;
  for (int64_t k = 5; k + 2 <= n; k += 2) xx.push_back({k, k + 2});
  Row literal = rows[2];
  literal.want = xx;
  check(literal, false, {n, n - 1, n - 65537}, true, {6, n - 65537});
}

TEST(Layout, NoMatchesWhereTheScanWindowRestarts) {
  // Expression matching steps through windows of 4 MiB of start positions; \G must not hold at the
  // start of the second window, and \K must keep a match begun in the first.
  const std::string text = repeat("x", 4194305) + "foo";
  const int64_t n = int64_t(text.size());
  check({"\\Gfoo past the first window", "\\Gfoo", RE, text, {{}}}, false, {n}, true, {4194305});
  // The match begins at the last start position of the first window and is reported after it.
  const std::string k_text = repeat("y", 4194304) + "xfoo";
  check({"x\\Kfoo at the window edge", "x\\Kfoo", RE, k_text, {{{4194305, 4194308}}}}, false, {int64_t(k_text.size())},
        true, {4194305});
}
