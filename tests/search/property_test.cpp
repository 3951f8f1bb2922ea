// Random texts cut at random piece boundaries must give the same matches as one contiguous piece,
// and expression plans the same matches as plain PCRE2 iteration over the whole text.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "oracle.h"
#include "search/find.h"

using namespace search;
using search_test::all_matches;
using search_test::pcre2_matches;
using search_test::same;

namespace {

// Tokens chosen so that the patterns below match often, with invalid UTF-8 and NUL bytes mixed in.
const std::vector<std::string> TOKENS = {
    "foo",
    "bar",
    "baz",
    "ab",
    "cd",
    "x",
    "z",
    "_",
    "7",
    " ",
    " ",
    "\n",
    "\n",
    "\r\n",
    "a",
    "b",
    "c",
    "Stra\xC3\x9F"
    "e",
    "STRASSE",
    "\xC3\xA9",
    "\xC3\x89",
    "K",
    "k",
    "\xE2\x84\xAA",
    "s",
    "\xC5\xBF",
    "\xF0\x9F\x98\x80",
    "\xC2\xB2",
    "\x80",
    "\xFF",
    "\xC3",
    "\xE2\x84",
    std::string(1, '\0'),
    "qq",
    "e",
    "concatenate",
    "cat",
    "aaa",
    "{,3}",
    "the",
    "The",
    "THE",
    "task",
    // Greek (final sigma, capital omega), CJK, a combining accent, a circled digit.
    "\xCF\x82",
    "\xCE\xA9mega",
    "\xE4\xB8\xAD\xE6\x96\x87",
    "e\xCC\x81",
    "\xE2\x91\xA0",
    "int",
};

std::string random_text(std::mt19937 &rng, int tokens) {
  std::string s;
  for (int i = 0; i < tokens; ++i) s += TOKENS[rng() % TOKENS.size()];
  return s;
}

const char *const REGEX_PATTERNS[] = {
    "foo",
    "fo+",
    "a",
    "\xC3\xA9",
    "Stra\xC3\x9F"
    "e",
    "k",
    "s",
    "a|b|c",
    "foo|bar|baz",
    "ab|cd|foo|the|qq",
    "x*",
    "a*",
    "",
    "^",
    "$",
    "^x",
    "x$",
    "\\bab",
    "ab\\b",
    "(?<=foo)bar",
    "(?<!a)b",
    "(?<=\\n)x",
    "(?<=cat.)e",
    "[a-c]+d",
    "\\w+",
    "\\d+",
    "\\s+",
    ".",
    "..",
    "a.c",
    "a.{2,5}z",
    "(ab)+",
    "(?:ab|cd)e",
    "(a|b)c",
    "\\w+foo",
    "foo\\w*",
    "[^a]b",
    "\\x00",
    "\\n\\n",
    "\\r?\\n",
    "a\\nb",
    "[\\s\\S]{3}",
    "ab{2}c",
    "ab?c",
    "\\p{L}+",
    "(?i)abc",
    "a{,3}",
    "(?=ab)a",
    "(?!a).",
    "e\\b",
    "_",
    "\xF0\x9F\x98\x80",
    "\\x{1F600}",
    "[\xC3\xA9\xC3\x89]",
    "\\N",
    "K",
    "[[:alpha:]]+",
    "a{2,}",
    "z.*z",
    "[\\s\\S]*?foo",
    "the|task",
    "cat|concatenate",
    "\\btask\\b",
    "bar|ba",
    "t.e",
    "e\\r",
    "(?<=\\xC3)x",
    "(x|z){2}",
    "\xC2\xB2",
    "ta(s|k)",
    ".+",
    // Character types over non-ASCII text, restarts, and matches that run across lines.
    "\\S+",
    "\\W+",
    "\\D+",
    "\\w+\\S",
    "\\S\\s\\S",
    "[^a-z]+",
    "\\Gfoo",
    "\\G.",
    "foo\\K",
    "a\\Kb",
    "\\Kx",
    "[\\s\\S]{2}",
    ".{3}",
    "(?s).{2}",
    "int|int",
    "mega\\b",
};

const char *const LITERAL_PATTERNS[] = {
    "foo",
    "a",
    "ab",
    "the",
    "Stra\xC3\x9F"
    "e",
    "\xC3\xA9",
    "K",
    "cat",
    "{,3}",
    "\r\n",
    "  ",
    "aaa",
    "z\nx",
    "concatenate cat",
    "\xFF",
    "\x80\xFF",
    "x\xFFy",
    "\xCE\xA9\xFF",
    "int",
    "\xE4\xB8\xAD",
};

struct Query_Case {
  std::string pattern;
  Search_Options options;
};

std::vector<Query_Case> query_cases() {
  std::vector<Query_Case> cases;
  for (bool cs : {true, false})
    for (bool ww : {false, true}) {
      for (const char *p : REGEX_PATTERNS) cases.push_back({p, {true, cs, ww}});
      for (const char *p : LITERAL_PATTERNS) cases.push_back({p, {false, cs, ww}});
    }
  return cases;
}

}

TEST(Property, PiecesDoNotChangeTheMatches) {
  std::mt19937 rng(2024);
  const std::vector<Query_Case> cases = query_cases();
  ASSERT_GE(cases.size(), 300u);
  // Short texts in many tiny pieces (seams everywhere, look-behind from copies) and longer ones in
  // a few large pieces (matching in place).
  struct Text {
    std::string bytes;
    search_test::Buffer_Ptr whole, cut;
  };
  std::vector<Text> texts;
  for (int i = 0; i < 6; ++i) {
    Text t;
    t.bytes = random_text(rng, i < 3 ? 60 + int(rng() % 100) : 600 + int(rng() % 400));
    t.whole = search_test::one_piece(t.bytes);
    t.cut = search_test::cut_randomly(t.bytes, i < 3 ? int(t.bytes.size() / 3) : 12, rng);
    texts.push_back(std::move(t));
  }
  int compared_with_pcre2 = 0;
  for (const Query_Case &c : cases) {
    Compiled compiled = compile(c.pattern, c.options);
    ASSERT_TRUE(compiled.query) << c.pattern << ": " << compiled.error.message;
    const Search_Query *q = compiled.query.get();
    // The scanner's word test (a single literal with whole words) and the boundary expression share
    // one definition of a word character, so PCRE2 over the flat text is the oracle for both.
    const bool by_pcre2 = q->expression.code != nullptr;
    for (const Text &t : texts) {
      SCOPED_TRACE(::testing::Message() << "pattern '" << c.pattern << "' regex " << c.options.regex << " cs "
                                        << c.options.case_sensitive << " ww " << c.options.whole_word << " plan "
                                        << int(q->plan) << " text of " << t.bytes.size());
      const std::vector<Match_Range> whole = all_matches(q, t.whole->root);
      ASSERT_TRUE(same(all_matches(q, t.cut->root), whole));
      if (by_pcre2) {
        ASSERT_TRUE(same(whole, pcre2_matches(q->expression, t.bytes)));
        ++compared_with_pcre2;
      }
      for (int k = 0; k < 4; ++k) {
        const int64_t from = int64_t(rng() % (t.bytes.size() + 1));
        const bool wrap = k % 2;
        const Find_Result n1 = find_next(q, t.whole->root, from, wrap), n2 = find_next(q, t.cut->root, from, wrap);
        ASSERT_EQ(n1.found, n2.found);
        ASSERT_EQ(n1.start, n2.start);
        ASSERT_EQ(n1.end, n2.end);
        const Find_Result p1 = find_prev(q, t.whole->root, from, wrap), p2 = find_prev(q, t.cut->root, from, wrap);
        ASSERT_EQ(p1.found, p2.found);
        ASSERT_EQ(p1.start, p2.start);
        ASSERT_EQ(p1.end, p2.end);
        // find_prev answers from the one sequence of matches that find_all lists.
        Find_Result want = search_test::previous_in(whole, from);
        if (wrap && !want.found && !whole.empty())
          want = {true, whole.back().start, whole.back().end};
        {
          ASSERT_EQ(p1.found, want.found) << "previous from " << from;
          ASSERT_EQ(p1.start, want.start) << "previous from " << from;
          ASSERT_EQ(p1.end, want.end) << "previous from " << from;
        }
      }
    }
  }
  EXPECT_GT(compared_with_pcre2, 1000);
}
