/*
 * Checks the text that replaces a match. expand_replacement gets only the query, the text and the
 * byte range of the match, not its groups, so the cases also cover what happens when the
 * expression does not match at that range. preserve_case is tested apart from it, on plain
 * strings, and carries the capitals of the matched text over to the replacement.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "options.h"
#include "pieces.h"
#include "search/replace.h"

using namespace search;

namespace {

using search_test::LIT;
using search_test::RE;
constexpr Search_Options LIT_ANY_CASE{false, false, false};

struct Expand_Case {
  const char *what, *pattern;
  Search_Options options;
  std::string text;
  int64_t start, end;
  const char *tpl;
  std::string want;
};

std::string many_groups() {
  std::string p;
  // Builds "(a)(b)" and so on up to "(l)", which is twelve groups, enough for a two-digit group
  // number to exist.
  for (char c = 'a'; c <= 'l'; ++c) p += std::string("(") + c + ")";
  return p;
}

TEST(Replace, ExpandsTemplates) {
  const std::string groups12 = many_groups();
  // The z that the look-ahead needs is at offset 1001, while the match itself ends at 1.
  const std::string far = "a" + std::string(1000, 'b') + "z";
  // A second digit is taken only if that group exists. With two groups "$10" is group 1 and a 0,
  // so "a0"; with twelve, "$12" is "l" but "$13" is group 1 and a 3, so "a3". References to groups
  // that do not exist are copied as written, whereas a group that exists but took no part gives
  // nothing.
  const Expand_Case cases[] = {
      {"groups swapped", "(\\w+)=(\\d+)", RE, "key=42", 0, 6, "$2:$1", "42:key"},
      {"a second digit past the groups is a byte", "(a)(b)", RE, "ab", 0, 2, "$10", "a0"},
      {"two digits when that group exists", groups12.c_str(), RE, "abcdefghijkl", 0, 12, "$12|$13", "l|a3"},
      {"group zero is the match", "b+", RE, "abbc", 1, 3, "<$0>", "<bb>"},
      {"dollar dollar", "(a)", RE, "a", 0, 1, "$$1", "$1"},
      {"a missing group number stays", "(a)", RE, "a", 0, 1, "$2", "$2"},
      {"named group", "(?<name>\\w+)", RE, "word", 0, 4, "[${name}]", "[word]"},
      {"no such name stays", "(?<name>\\w+)", RE, "word", 0, 4, "${nope}", "${nope}"},
      {"braced number", "(\\w)(\\w)", RE, "xy", 0, 2, "${2}${0}", "yxy"},
      {"braced number past the groups stays", "(\\w)", RE, "x", 0, 1, "${2}", "${2}"},
      {"a huge braced number stays", "(\\w)", RE, "x", 0, 1, "${99999999999999999999999}",
       "${99999999999999999999999}"},
      {"empty braces stay", "(a)", RE, "a", 0, 1, "${}", "${}"},
      {"unclosed braces stay", "(a)", RE, "a", 0, 1, "${1", "${1"},
      {"dollar at the end", "(a)", RE, "a", 0, 1, "x$", "x$"},
      {"dollar before anything else", "(a)", RE, "a", 0, 1, "$&$x", "$&$x"},
      {"backslash at the end", "(a)", RE, "a", 0, 1, "x\\", "x\\"},
      {"escapes", "(a)", RE, "a", 0, 1, "a\\tb\\\\c\\q", "a\tb\\c\\q"},
      {"line feed escape", "(a)", RE, "a", 0, 1, "$1\\n", "a\n"},
      {"a literal query copies the template", "a", LIT, "a", 0, 1, "$1\\n", "$1\\n"},
      {"so does a case-insensitive one run as an expression", "(a)", LIT_ANY_CASE, "(A)", 0, 3, "$0\\t", "$0\\t"},
      {"an optional group that did not take part", "(a)?b", RE, "b", 0, 1, "[$1]", "[]"},
      {"a group before the match needs the look-behind margin", "(?<=(x))y", RE, "xy", 1, 2, "$1$0", "xy"},
      {"the match is clamped to the text", "(\\w+)", RE, "abc", -5, 99, "$1", "abc"},
      {"no match at the start: only group zero", "(\\d+)", RE, "ab12", 0, 2, "[$1|$0]", "[|ab]"},
      {"a look-ahead past the copy grows it", "(a)(?=b*z)", RE, far, 0, 1, "$1", "a"},
      {"a non-UTF-8 byte before the match", "(\\w)(\\w)", RE,
       "\xFF"
       "ab",
       1, 3, "$2$1", "ba"},
  };
  for (const Expand_Case &c : cases) {
    Compiled compiled = compile(c.pattern, c.options);
    ASSERT_TRUE(compiled.query) << c.what << ": " << compiled.error.message;
    // A piece boundary after every byte: groups are read across pieces.
    std::vector<int64_t> cuts;
    // The loop stops before the end of the text, so no cut falls there, and a text of one byte
    // gets no cuts at all.
    for (int64_t i = 1; i < int64_t(c.text.size()); ++i) cuts.push_back(i);
    search_test::Buffer_Ptr buffer = search_test::cut_text(c.text, cuts);
    EXPECT_EQ(expand_replacement(compiled.query.get(), buffer->root, c.start, c.end, c.tpl), c.want) << c.what;
  }
}

TEST(Replace, EmptyTextAndEmptyTemplate) {
  Compiled compiled = compile("(x)?", RE);
  ASSERT_TRUE(compiled.query);
  // A null root stands for empty text. The optional group takes no part and the match is empty, so
  // only the brackets remain. The range 3 to 9 below lies wholly past that text.
  EXPECT_EQ(expand_replacement(compiled.query.get(), nullptr, 0, 0, "[$1$0]"), "[]");
  EXPECT_EQ(expand_replacement(compiled.query.get(), nullptr, 3, 9, ""), "");
}

struct Case_Case {
  const char *what, *matched, *replacement, *want;
};

TEST(Replace, PreservesCase) {
  // All capitals is tested before the first letter, and text without letters passes it, so "123"
  // gives "ABC". Parts are matched up only when both sides have the same number of them.
  // "Foo_x-BAR" with "baz_q_r-y" agrees on dashes but not on underscores, so it splits at the
  // dash: "Foo_x" makes "Baz_q_r" and "BAR" makes "Y". If both separators agree, the text is
  // treated as a whole. Case mapping may change the length: ß becomes "SS".
  const Case_Case cases[] = {
      {"lower", "foo", "bar", "bar"},
      {"all capitals", "FOO", "bar", "BAR"},
      {"capitalised", "Foo", "bar", "Bar"},
      {"mixed, first lower", "fooBar", "bazQux", "bazQux"},
      {"mixed, first upper", "FooBar", "bazQux", "BazQux"},
      {"dash parts", "Foo-Bar", "baz-qux", "Baz-Qux"},
      {"dash parts, each its own rule", "foo-BAR", "baz-qux", "baz-QUX"},
      {"underscore parts", "Foo_BAR", "baz_qux", "Baz_QUX"},
      {"both separators line up: whole text", "foo_bar-baz", "a_b-c", "a_b-c"},
      {"dashes that do not line up: whole text", "Foo-Bar", "bazqux", "Bazqux"},
      {"dash parts, underscores that do not line up inside a part", "Foo_x-BAR", "baz_q_r-y", "Baz_q_r-Y"},
      {"an empty part", "-Foo", "-bar", "-Bar"},
      {"no letters", "123", "abc", "ABC"},
      {"empty matched text", "", "xY", "xY"},
      {"empty replacement", "Foo", "", ""},
      {"first character neither case", "1aB", "xyz", "xyz"},
      {"capitals beyond ASCII",
       "\xC3\x89"
       "COLE",
       "stra\xC3\x9F"
       "e",
       "STRASSE"},
      {"capitalised beyond ASCII",
       "\xC3\x89"
       "lan",
       "\xC3\xA9"
       "t\xC3\xA9",
       "\xC3\x89"
       "t\xC3\xA9"},
      {"lower-cased first character", "fOO", "Bar", "bar"},
      {"an invalid first byte is replaced", "Foo",
       "\xFF"
       "ab",
       "\xEF\xBF\xBD"
       "ab"},
  };
  for (const Case_Case &c : cases) EXPECT_EQ(preserve_case(c.matched, c.replacement), c.want) << c.what;
}

}
