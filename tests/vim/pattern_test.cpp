/*
 * Tests the translation of vim patterns at two levels: the exact expression text, and the ranges
 * that expression finds in a buffer. Tables of patterns go through vim_to_pcre, which returns the
 * text, a multiline flag or an error. Behaviour that the text alone cannot show goes through the
 * matches helper, which compiles the pattern, searches a small document and returns byte offsets.
 * Shared carries the state a pattern can depend on, namely the case options and the last
 * substitute, so tests that change it set those fields before translating.
 */
#include "vim/pattern.h"

#include "search/find.h"
#include "vim_doc.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// One table row. The multiline flag is expected true where the expression itself can match a line
// break, as for "a\nb" and "[\n]", and false for "[^a]", whose translation excludes the break.
struct Translated {
  const char *pattern;
  const char *expression;
  bool multiline;
};

TEST(Pattern, TranslatesToTheseExpressions) {
  const Translated cases[] = {
      {"foo\\|bar", "foo|bar", false},
      {"\\v(a|b)+", "(a|b)+", false},
      {"\\Va.b", "a\\.b", false},
      {"a\\.b", "a\\.b", false},
      {"a^b", "a\\^b", false},
      {"\\va^b", "a^b", false},
      {"x$y", "x\\$y", false},
      {"x$\\|y", "x$|y", false},
      {"x$\\n", "x$\\n", true},
      {"*a", "\\*a", false},
      {"^*", "^\\*", false},
      {"^\\+", "(?:^)+", false},
      {"foo\\zsbar", "foo\\Kbar", false},
      {"foo\\zebar", "foo(?=bar)", false},
      {"[abc", "\\[abc", false},
      {"[]x]", "[\\]x]", false},
      {"[^a]", "[^a\\n]", false},
      {"[\\n]", "[\\n]", true},
      {"[\\x41-\\x43]", "[A-C]", false},
      {"[\\x01-\\x20]", "[\\x{1}-\\x{9}\\x{b}- ]", false},
      {"[[:alpha:]]", "[[:alpha:]]", false},
      {"[[:space:]]", "[\\t\\x0b\\f\\r ]", false},
      {"[[:foo:]]", "[\\[\\:foo\\:]\\]", false},
      {"[[.x.]y]", "[xy]", false},
      {"[\\d65\\o102\\u0043]", "[ABC]", false},
      {"[\\q]", "[\\\\q]", false},
      {"a\\{2,3}", "a{2,3}", false},
      {"a\\{-,2}", "a{0,2}?", false},
      {"a\\{3}", "a{3}", false},
      {"a\\{2,}", "a{2,}", false},
      {"a\\{-}", "a*?", false},
      {"a\\{-1,}", "a{1,}?", false},
      {"a\\{2,3\\}", "a{2,3}", false},
      {"\\(ab\\)\\1", "(ab)\\1", false},
      {"\\Ma*", "a\\*", false},
      {"\\Ma\\*", "a*", false},
      {"\\V^a$", "\\^a\\$", false},
      {"\\V\\^a\\$", "^a$", false},
      {"\\Vx\\^", "x^", false},
      {"a\\nb", "a\\nb", true},
      {"\\a\\A\\d\\s\\S\\w\\W", "[A-Za-z][^A-Za-z\\n]\\d[ \\t][^ \\t\\n]\\w[^\\w\\n]", false},
      {"a\\%b\\_c", "a%b_c", false},
      {"a\\", "a\\\\", false},
      {"é+", "é\\+", false},
  };
  vim::Shared sh;
  for (const Translated &c : cases) {
    vim::Translation t = vim::vim_to_pcre(sh, c.pattern);
    EXPECT_TRUE(t.ok) << c.pattern << ": " << t.error;
    EXPECT_EQ(t.text, c.expression) << c.pattern;
    EXPECT_EQ(t.multiline, c.multiline) << c.pattern;
  }
}

TEST(Pattern, EquivalenceClassesListEveryForm) {
  vim::Shared sh;
  vim::Translation t = vim::vim_to_pcre(sh, "[[=e=]]");
  EXPECT_EQ(t.text, "[eèéêëēĕėęěȅȇȩɇᶒḕḗḙḛḝẹẻẽếềểễệⱸ]");
  EXPECT_EQ(vim::vim_to_pcre(sh, "[[=é=]]").text, t.text) << "a member finds its row";
  EXPECT_EQ(vim::vim_to_pcre(sh, "[[=%=]]").text, "[\\%]") << "no row: the character alone";
  // 52 rows are two alphabets of 26. Index 4 starting with "E" and index 26 with "a" fit capitals
  // first and small letters after them, so reordering the table breaks these checks.
  EXPECT_EQ(vim::equivalence_classes.size(), 52u);
  EXPECT_EQ(vim::equivalence_classes[4].substr(0, 1), "E");
  EXPECT_EQ(vim::equivalence_classes[26].substr(0, 1), "a");
}

// The table holds errors the translation reports by itself, with vim's wording compared in full.
// The two patterns after it fail only through compile_pattern.
TEST(Pattern, ReportsTheseErrors) {
  const std::pair<const char *, const char *> cases[] = {
      {"a\\{x}", "E554: Syntax error in \\{...}"},
      {"a\\{1", "E554: Syntax error in \\{...}"},
      {"\\v{x}", "E866: (NFA regexp) Misplaced {"},
      {"\\{x}", "E866: (NFA regexp) Misplaced {"},
      {"\\(\\+", "E866: (NFA regexp) Misplaced +"},
      {"a\\|\\=", "E866: (NFA regexp) Misplaced ="},
      {"a\\c*", "E866: (NFA regexp) Misplaced *"},
      {"a**", "E871: (NFA regexp) Can't have a multi follow a multi"},
      {"\\va+{2}", "E871: (NFA regexp) Can't have a multi follow a multi"},
      {"\\zs*", "E888: (NFA regexp) cannot repeat \\zs"},
      {"a\\ze\\+", "E888: (NFA regexp) cannot repeat \\ze"},
      {"~", "E33: No previous substitute regular expression"},
  };
  vim::Shared sh;
  for (auto [pattern, error] : cases) {
    vim::Translation t = vim::vim_to_pcre(sh, pattern);
    EXPECT_FALSE(t.ok) << pattern;
    EXPECT_EQ(t.error, error) << pattern;
  }
  // A failed compile leaves the query null and puts "E486: " before the message. That prefix is
  // six characters long, which is why the second check asks for a size above 6 instead of fixing
  // the rest of the text.
  vim::Compiled_Pattern c = vim::compile_pattern(sh, "[z-a]");
  EXPECT_EQ(c.query, nullptr);
  EXPECT_EQ(c.error, "E486: range out of order in character class");
  c = vim::compile_pattern(sh, "\\(a");
  EXPECT_EQ(c.error.substr(0, 6), "E486: ");
  EXPECT_GT(c.error.size(), 6u) << "PCRE2's own text follows";
}

// The replacement is inserted as literal text, so the dot in "a.b" is escaped. The group around it
// lets a multi after the tilde apply to the whole replacement; the single character "é" needs
// none, although it is two bytes long.
TEST(Pattern, TildeIsTheLastReplacement) {
  vim::Shared sh;
  sh.last_sub_pattern = "x";
  sh.last_replacement = "a.b";
  EXPECT_EQ(vim::vim_to_pcre(sh, "~c").text, "(?:a\\.b)c");
  sh.last_replacement = "é";
  EXPECT_EQ(vim::vim_to_pcre(sh, "~").text, "é");
  sh.last_replacement = "x\ny";
  EXPECT_TRUE(vim::vim_to_pcre(sh, "~").multiline);
  EXPECT_EQ(vim::vim_to_pcre(sh, "\\v~").text, "(?:x\ny)");
  EXPECT_EQ(vim::vim_to_pcre(sh, "\\M~").text, "~") << "nomagic: a literal tilde";
  // The replacement is still set here. An empty last_sub_pattern alone is what makes the tilde an
  // error.
  sh.last_sub_pattern.clear();
  EXPECT_FALSE(vim::vim_to_pcre(sh, "~").ok) << "no substitute yet";
}

// Every match of the pattern in the text, as [start, end) pairs.
std::vector<std::pair<int64_t, int64_t>> matches(const vim::Shared &sh, std::string_view pattern,
                                                 std::string_view text) {
  vim::Compiled_Pattern c = vim::compile_pattern(sh, pattern);
  // An ASSERT macro needs a function returning void, so a failed compile is recorded here and the
  // function then returns an empty list before the null query is used.
  EXPECT_NE(c.query, nullptr) << pattern << ": " << c.error;
  std::vector<std::pair<int64_t, int64_t>> out;
  if (!c.query)
    return out;
  Vim_Doc doc(text);
  std::vector<search::Match_Range> found;
  // A limit of 0 puts no bound on the number of matches; callers expect up to three from one call.
  search::find_all(c.query.get(), doc.buffer->root, 0, int64_t(text.size()), &found, 0, nullptr);
  for (const search::Match_Range &m : found) out.emplace_back(m.start, m.end);
  return out;
}

TEST(Pattern, CaseFollowsTheOptionsAndFlags) {
  struct Case {
    const char *pattern;
    bool ignorecase, smartcase;
    size_t count;  // matches in "foo Foo FOO fo\tfoX"
  };
  // Smartcase looks at the pattern as typed, so the S of "\S" counts as a capital: "fo\S" then
  // finds only "foo" and "foX", where ignoring case would give four. Flags in the pattern override
  // both options, and the last one wins: "foo\C\c" ignores case and "\cfoo\C" does not.
  const Case cases[] = {
      {"foo", false, false, 1},      {"foo", true, false, 3},        {"foo", true, true, 3},
      {"Foo", true, true, 1},        {"fo\\S", true, true, 2},       {"\\Cfoo", true, false, 1},
      {"\\cFOO", false, false, 3},   {"foo\\C\\c", false, false, 3}, {"fo\\s", true, true, 1},
      {"\\cfoo\\C", true, false, 1},
  };
  for (const Case &c : cases) {
    vim::Shared sh;
    sh.ignorecase = c.ignorecase;
    sh.smartcase = c.smartcase;
    EXPECT_EQ(matches(sh, c.pattern, "foo Foo FOO fo\tfoX").size(), c.count) << c.pattern;
  }
  EXPECT_TRUE(vim::has_upper("É"));
  EXPECT_TRUE(vim::has_upper("Ⓐ")) << "Other_Uppercase";
  EXPECT_FALSE(vim::has_upper("é"));
}

TEST(Pattern, MatchesAsVimMeansThem) {
  vim::Shared sh;
  using M = std::vector<std::pair<int64_t, int64_t>>;
  // Both anchors work at each line, not just at the ends of the text. The line break is at offset
  // 3, so the second line's "a" is [4, 5).
  EXPECT_EQ(matches(sh, "^a", "a a\na"), (M{{0, 1}, {4, 5}}));
  EXPECT_EQ(matches(sh, "a$", "a a\na"), (M{{2, 3}, {4, 5}}));
  EXPECT_EQ(matches(sh, "[^x]", "x\nx"), (M{})) << "a negated collection skips the line break";
  EXPECT_EQ(matches(sh, "a\\nb", "a\nb"), (M{{0, 3}}));
  EXPECT_EQ(matches(sh, "\\w\\+", "é ab"), (M{{3, 5}})) << "\\w is ASCII";
  // "cab" fails at the word start and "ab_" at the word end, because the underscore is a keyword
  // character.
  EXPECT_EQ(matches(sh, "\\<ab\\>", "ab cab ab_"), (M{{0, 2}}));
  EXPECT_EQ(vim::vim_to_pcre(sh, "\\v<word>").text, vim::vim_to_pcre(sh, "\\<word\\>").text);
  // Read as a double negation: a word character that is not a digit. The line break is already
  // part of \W, so it needs no entry of its own.
  EXPECT_EQ(vim::vim_to_pcre(sh, "\\F").text, "[^\\W\\d]");
  // Text before \zs and after \ze must be present but is not part of the reported range: "a\zsb"
  // on "ab" gives [1, 2), the "b" alone.
  EXPECT_EQ(matches(sh, "a\\zsb", "ab"), (M{{1, 2}}));
  EXPECT_EQ(matches(sh, "a\\zeb", "ab ac"), (M{{0, 1}}));
}

// vim's keyword characters in a UTF-8 buffer: letters beyond ASCII (all of 192 to 255, µ, and
// above 255 letters, marks and digits) are word characters for \< and \>, \k and [:keyword:];
// identifiers stop at 255; \w stays ASCII; [:lower:] and [:upper:] take every cased letter,
// [:alpha:] only ASCII ones.
TEST(Pattern, KeywordsAndLettersBeyondAscii) {
  vim::Shared sh;
  using M = std::vector<std::pair<int64_t, int64_t>>;
  struct Case {
    const char *pattern, *text;
    M want;
  };
  // Offsets count bytes, and é, ß, ω and ж take two each. "été" is five bytes, so the first match
  // is [0, 5) and the last word, after "étés" and "xété", is [20, 25). In the second row × joins
  // its neighbours into one word because it lies within 192 to 255, while ª (170) lies outside and
  // is not matched.
  const Case cases[] = {
      {"\\<été\\>", "été étés xété été", {{0, 5}, {20, 25}}},
      {"\\<\\k\\+\\>", "aé×b ª ωж", {{0, 6}, {10, 14}}},
      {"\\<ß", "aß ß", {{4, 6}}},
      {"x\\>", "xé x", {{4, 5}}},
      {"\\i\\+", "éω", {{0, 2}}},
      {"\\K", "1é", {{1, 3}}},
      {"[[:keyword:]]\\+", "µ-ω", {{0, 2}, {3, 5}}},
      {"[[:lower:]]\\+", "aÉéßω", {{0, 1}, {3, 9}}},
      {"[[:upper:]]", "éÉΩ", {{2, 4}, {4, 6}}},
      {"[[:alpha:]]\\+", "éab", {{2, 4}}},
  };
  for (const Case &c : cases) EXPECT_EQ(matches(sh, c.pattern, c.text), c.want) << c.pattern << " in " << c.text;
}

}
