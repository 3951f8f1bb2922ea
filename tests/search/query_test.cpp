/*
 * Compiles patterns and checks what the search derives from them: the plan, the literals that plan
 * looks for and how far into a match they may lie. One table runs compile over many patterns; the
 * other tests cover its error reports and call regex_escape, parse_quant and extract_literals
 * directly. The offsets that extract_literals gives its runs follow the same byte arithmetic as
 * the max_prefix values in the table.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "search/plan.h"
#include "search/query.h"
#include "options.h"

using namespace search;

namespace {

struct Plan_Case {
  const char *pattern;
  Search_Options options;
  Search_Plan plan;
  std::vector<std::string> literals;  // the chosen literals, in branch order
  // The most bytes a match can hold before the chosen literal. For "x.{2}yq" that is 1 + 2 * 4 =
  // 9, as a UTF-8 character takes up to four bytes.
  int64_t max_prefix;
};

using search_test::LIT;
using search_test::RE;
constexpr Search_Options LIT_I{false, false, false};
constexpr Search_Options RE_I{true, false, false}, RE_W{true, true, true};

std::vector<std::string> literals_of(const Search_Query &q) {
  if (q.multi)
    return q.teddy.patterns;
  // An empty needle means that there is no literal. Returning {""} instead would not compare equal
  // to the empty list in the table.
  if (q.literal.needle.empty())
    return {};
  return {q.literal.needle};
}

// For n = 3 this gives "w0|w1|w2"; only the first branch goes without a leading bar.
std::string branches(int n) {
  std::string p;
  for (int i = 0; i < n; ++i) p += (i ? "|w" : "w") + std::to_string(i);
  return p;
}

}

TEST(Query, PlansFollowThePattern) {
  // The table keeps bare c_str() pointers, so both strings must outlive it. With 64 branches the
  // plan is still a literal set; the 65th turns it into Regex_Only.
  const std::string b64 = branches(64), b65 = branches(65);
  std::vector<std::string> lits64;
  for (int i = 0; i < 64; ++i) lits64.push_back("w" + std::to_string(i));
  // When case is ignored, s and k end a run, because each also folds to a non-ASCII character (the
  // long s and the Kelvin sign). So "task" leaves "ta", and "Straße" leaves "tra" with up to 4
  // bytes before it for the S.
  const Plan_Case cases[] = {
      {"", LIT, Search_Plan::Empty, {}, 0},
      {"", RE, Search_Plan::Regex_Only, {}, 0},
      {"a.b", LIT_I, Search_Plan::One_Literal, {"a.b"}, 0},
      {"Straße", LIT_I, Search_Plan::Bounded_Prefilter, {"tra"}, 4},
      {"foo|bar|baz", RE, Search_Plan::Literal_Set, {"foo", "bar", "baz"}, 0},
      {"foo|bar|baz", RE_W, Search_Plan::Bounded_Prefilter, {"foo", "bar", "baz"}, 0},
      {"foo", RE, Search_Plan::One_Literal, {"foo"}, 0},
      {"foo", RE_W, Search_Plan::One_Literal, {"foo"}, 0},
      {"\\w+foo", RE, Search_Plan::Unbounded_Prefilter, {"foo"}, UNBOUNDED_OFFSET},
      {"ab{3}c", RE, Search_Plan::Bounded_Prefilter, {"ab"}, 0},
      {"ab?c", RE, Search_Plan::Bounded_Prefilter, {"c"}, 2},
      {"(?i)abc", RE, Search_Plan::Regex_Only, {}, 0},
      {"\\x41", RE, Search_Plan::Regex_Only, {}, 0},
      {"(foo)bar", RE, Search_Plan::Unbounded_Prefilter, {"bar"}, UNBOUNDED_OFFSET},
      {"(foo)", RE, Search_Plan::Regex_Only, {}, 0},
      {"a|", RE, Search_Plan::Regex_Only, {}, 0},
      {"task", RE_I, Search_Plan::Bounded_Prefilter, {"ta"}, 0},
      {"a{ 2}", RE, Search_Plan::Regex_Only, {}, 0},
      {"\\.\\n[x]", RE, Search_Plan::Bounded_Prefilter, {".\n"}, 0},
      {"(?<=x)yz", RE, Search_Plan::Bounded_Prefilter, {"yz"}, 0},
      {"^foo$", RE, Search_Plan::Bounded_Prefilter, {"foo"}, 0},
      {"é{2}x", RE, Search_Plan::Bounded_Prefilter, {"é"}, 0},
      {"x.{2}yq", RE, Search_Plan::Bounded_Prefilter, {"yq"}, 9},
      {"[[:alpha:]]+q", RE, Search_Plan::Unbounded_Prefilter, {"q"}, UNBOUNDED_OFFSET},
      {b64.c_str(), RE, Search_Plan::Literal_Set, lits64, 0},
      {b65.c_str(), RE, Search_Plan::Regex_Only, {}, 0},
      // "{,3}" is a quantifier (0 to 3), as PCRE2 reads it from 10.43 on.
      {"a{,3}b", RE, Search_Plan::Bounded_Prefilter, {"b"}, 3},
      // \N{U+hh} is one character, not "any character" followed by braces.
      {"\\N{U+0041}z", RE, Search_Plan::Regex_Only, {}, 0},
      // A class member that looks like a group end inside a skipped group.
      {"([[:alpha:])x(])", RE, Search_Plan::Regex_Only, {}, 0},
  };
  for (const Plan_Case &c : cases) {
    SCOPED_TRACE(c.pattern);
    Compiled r = compile(c.pattern, c.options);
    ASSERT_TRUE(r.query) << r.error.message;
    EXPECT_FALSE(r.error.failed);
    EXPECT_EQ(r.query->plan, c.plan);
    // For Regex_Only the literals are not compared. For the other plans, multi must be set exactly
    // when there are two literals or more, which is also what literals_of relies on to pick its
    // source.
    if (c.plan != Search_Plan::Regex_Only) {
      EXPECT_EQ(literals_of(*r.query), c.literals);
      EXPECT_EQ(r.query->multi, c.literals.size() >= 2);
    }
    EXPECT_EQ(r.query->max_prefix, c.max_prefix);
  }
}

TEST(Query, LiteralModeNeedsNoExpression) {
  Compiled r = compile("a.b", LIT_I);
  ASSERT_TRUE(r.query);
  EXPECT_EQ(r.query->expression.code, nullptr);
  EXPECT_TRUE(r.query->literal.caseless);
  EXPECT_EQ(r.query->max_literal_len, 3);
  // The non-ASCII letter makes this literal need a compiled expression when case is ignored. The
  // options still say what the caller asked for, so regex stays false.
  Compiled s = compile("Straße", LIT_I);
  ASSERT_TRUE(s.query);
  EXPECT_NE(s.query->expression.code, nullptr);
  EXPECT_FALSE(s.query->options.regex);
}

TEST(Query, InvalidExpressionsFailWithPcre2sMessage) {
  Compiled r = compile("(", RE);
  EXPECT_FALSE(r.query);
  EXPECT_TRUE(r.error.failed);
  EXPECT_EQ(r.error.message, "missing closing parenthesis");
  EXPECT_EQ(r.error.offset, 1);

  Compiled q = compile("ab[", RE);
  EXPECT_TRUE(q.error.failed);
  EXPECT_EQ(q.error.message, "missing terminating ] for character class");
  EXPECT_EQ(q.error.offset, 3);

  // Compiles alone, but a start-of-pattern option is not allowed inside the whole-word form.
  Compiled w = compile("(*CRLF)x", RE_W);
  EXPECT_FALSE(w.query);
  EXPECT_TRUE(w.error.failed);
  EXPECT_FALSE(w.error.message.empty());
  // "(*CRLF)x" is 8 bytes long, so the offset is the end of the pattern as the caller wrote it.
  EXPECT_EQ(w.error.offset, 8);
  EXPECT_TRUE(compile("(*CRLF)x", RE).query);
}

TEST(Query, RegexEscapeQuotesAsciiPunctuation) {
  EXPECT_EQ(regex_escape("a.b c\n(é)"), "a\\.b c\n\\(é\\)");
  // The explicit lengths matter: a plain C string would end at the zero byte. That byte gets a
  // backslash too, so two bytes become three, whereas spaces, line feeds and é stay as they are.
  EXPECT_EQ(regex_escape(std::string_view("\0x", 2)), std::string("\\\0x", 3));
}

TEST(Query, QuantifiersAreRead) {
  struct Case {
    const char *text;
    bool ok;
    int64_t min, max;
    bool quantified;
    size_t next;
  };
  // With ok set and no quantifier read, the item counts once and next stays at the start, so the
  // brace is ordinary text. A lazy or possessive suffix belongs to the quantifier: "{2,5}?" ends
  // at 6. Spaces inside the braces clear ok, and then the other fields are not checked.
  const Case cases[] = {
      {"*", true, 0, UNBOUNDED_OFFSET, true, 1},
      {"+?", true, 1, UNBOUNDED_OFFSET, true, 2},
      {"?+", true, 0, 1, true, 2},
      {"{3}", true, 3, 3, true, 3},
      {"{2,}", true, 2, UNBOUNDED_OFFSET, true, 4},
      {"{2,5}?", true, 2, 5, true, 6},
      {"{}", true, 1, 1, false, 0},
      {"{x}", true, 1, 1, false, 0},
      {"{12", true, 1, 1, false, 0},
      {"{ 2}", false, 1, 1, false, 0},
      {"{2 }", false, 1, 1, false, 0},
      {"{2, 3}", false, 1, 1, false, 0},
      {"{,}", true, 1, 1, false, 0},
      {"x", true, 1, 1, false, 0},
      {"", true, 1, 1, false, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.text);
    Quantifier q = parse_quant(c.text, 0);
    EXPECT_EQ(q.ok, c.ok);
    if (!c.ok)
      continue;
    EXPECT_EQ(q.min, c.min);
    EXPECT_EQ(q.max, c.max);
    EXPECT_EQ(q.quantified, c.quantified);
    EXPECT_EQ(q.next, c.next);
  }
}

TEST(Query, RunsCarryTheirOffsets) {
  std::vector<Branch> b;
  ASSERT_TRUE(extract_literals("ab{3}c|x.y", false, b));
  ASSERT_EQ(b.size(), 2u);
  ASSERT_EQ(b[0].runs.size(), 2u);
  EXPECT_EQ(b[0].runs[0].bytes, "ab");
  EXPECT_EQ(b[0].runs[0].offset, 0);
  EXPECT_EQ(b[0].runs[1].bytes, "c");
  // One byte for the a and three for the repeated b put c at 4. The run before it keeps a single
  // b, since the repetition ends it.
  EXPECT_EQ(b[0].runs[1].offset, 4);
  ASSERT_EQ(b[1].runs.size(), 2u);
  EXPECT_EQ(b[1].runs[1].offset, 5);
  EXPECT_FALSE(b[0].pure);
  std::vector<Branch> s;
  ASSERT_TRUE(extract_literals("Straße", true, s));
  ASSERT_EQ(s[0].runs.size(), 2u);
  EXPECT_EQ(s[0].runs[0].bytes, "tra");
  EXPECT_EQ(s[0].runs[0].offset, 4);
  EXPECT_EQ(s[0].runs[1].bytes, "e");
  // The S counts as up to 4 bytes, "tra" as 3 and the ß as up to 4 again, hence 11.
  EXPECT_EQ(s[0].runs[1].offset, 11);
}
