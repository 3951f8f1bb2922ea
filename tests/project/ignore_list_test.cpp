// The ignore-file language: parsing and one list's verdict, as a table of cases, and the wildcard
// matcher's results including its two abort results.
#include "project/ignore_list.h"
#include "project/wildmatch.h"

#include <gtest/gtest.h>

namespace {

using project::Ignore_Verdict;
// Undecided means that no rule of the list applies, which differs from Included, the verdict a
// matching `!` rule gives. With "*.log" and then "!keep.log", "keep.log" is Included, while "log"
// under "*.log" alone is Undecided.
constexpr Ignore_Verdict U = Ignore_Verdict::Undecided;
constexpr Ignore_Verdict I = Ignore_Verdict::Ignored;
constexpr Ignore_Verdict N = Ignore_Verdict::Included;

// One row of the table: a whole ignore file as text, the question put to it and the verdict
// wanted. Nothing is read from disk, so the row itself says where the file stands and whether the
// path is a folder.
struct Verdict_Case {
  const char *what;
  std::string text;
  // The folder holding the ignore file, relative to the top and without a closing slash; empty
  // stands for the top itself. It counts as a whole path element: "/a" in "sub" covers "sub/a" but
  // not "subx/a".
  const char *base;
  // Folding is uneven inside brackets: the range "[A-Z]" takes a lower-case "q" with this set,
  // while the single member in "[A]" does not take "a".
  bool ignore_case;
  // Relative to the top, not to `base`, so a row with base "sub" spells out "sub/x/m.c".
  const char *path;
  // Decides rules that end in a slash: "build/" ignores "x/build" given as a folder and leaves
  // "build" given as a file Undecided.
  bool is_dir;
  Ignore_Verdict want;
};

// Gives the offset at which the last path element starts, which `ignore_list_match` takes beside
// the path. "x/y/b.log" has its last slash at 3 and gives 4; a path without a slash gives 0.
size_t last_component(std::string_view path) {
  size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? 0 : slash + 1;
}

TEST(IgnoreList, VerdictTable) {
  const Verdict_Case cases[] = {
      {"suffix at the top", "*.log", "", false, "a.log", false, I},
      {"suffix deeper", "*.log", "", false, "x/y/b.log", false, I},
      {"suffix needs the whole tail", "*.log", "", false, "log", false, U},
      {"folder rule on a folder", "build/", "", false, "x/build", true, I},
      {"folder rule skips a file", "build/", "", false, "build", false, U},
      {"anchored at the top", "/build", "", false, "build", false, I},
      {"anchored not deeper", "/build", "", false, "src/build", false, U},
      {"middle slash anchors", "doc/*.txt", "", false, "doc/a.txt", false, I},
      {"star stays in one folder", "doc/*.txt", "", false, "doc/x/a.txt", false, U},
      {"double star spans folders", "doc/**/*.txt", "", false, "doc/x/a.txt", false, I},
      {"double star matches none", "doc/**/*.txt", "", false, "doc/a.txt", false, I},
      {"a/**/b with nothing between", "a/**/b", "", false, "a/b", false, I},
      {"a/**/b with one", "a/**/b", "", false, "a/x/b", false, I},
      {"a/**/b with two", "a/**/b", "", false, "a/x/y/b", false, I},
      {"leading **/ at the top", "**/foo", "", false, "foo", false, I},
      {"leading **/ deeper", "**/foo", "", false, "x/foo", false, I},
      {"trailing /** inside", "foo/**", "", false, "foo/a/b", false, I},
      {"trailing /** not the folder", "foo/**", "", false, "foo", true, U},
      {"** not between slashes is a star", "a**b/c", "", false, "axyb/c", false, I},
      {"** right after the literal prefix spans folders", "ab**/c", "", false, "ab/x/c", false, I},
      {"** glued to text does not cross", "a**b", "", false, "a/x/b", false, U},
      {"negation last wins", "*.log\n!keep.log", "", false, "keep.log", false, N},
      {"negation leaves others", "*.log\n!keep.log", "", false, "other.log", false, I},
      {"later rule wins", "!keep.log\n*.log", "", false, "keep.log", false, I},
      {"trailing blanks dropped", "foo   ", "", false, "foo", false, I},
      {"escaped blank kept", "foo\\ ", "", false, "foo ", false, I},
      {"escaped blank does not match bare", "foo\\ ", "", false, "foo", false, U},
      {"blanks after an escaped one", "foo\\   ", "", false, "foo ", false, I},
      {"backslash last keeps the line", "foo  \\", "", false, "foo  ", false, U},
      {"comment", "#x", "", false, "#x", false, U},
      {"escaped hash", "\\#x", "", false, "#x", false, I},
      {"hash later is plain", "a#x", "", false, "a#x", false, I},
      {"escaped bang", "\\!x", "", false, "!x", false, I},
      {"only bang", "!", "", false, "x", false, U},
      {"only slash", "/", "", false, "x", true, U},
      {"bang slash", "!/", "", false, "x", true, U},
      {"posix class", "[[:digit:]]*", "", false, "1a", false, I},
      {"posix class misses", "[[:digit:]]*", "", false, "a1", false, U},
      {"unknown posix class", "[[:foo:]]", "", false, "f", false, U},
      {"negated class never matches slash", "d/x[!a]y", "", false, "d/x/y", false, U},
      {"negated class", "d/x[!a]y", "", false, "d/xby", false, I},
      {"caret negates too", "x[^a]", "", false, "xa", false, U},
      {"unclosed class", "x[ab", "", false, "xa", false, U},
      {"close bracket first is a member", "x[]]", "", false, "x]", false, I},
      {"literal under ignore_case", "Makefile", "", true, "makefile", false, I},
      {"literal keeps case", "Makefile", "", false, "makefile", false, U},
      {"suffix under ignore_case", "*.LOG", "", true, "a.log", false, I},
      {"range folds a lower-case byte", "[A-Z]x", "", true, "qx", false, I},
      {"range folds the text", "[a-z]x", "", true, "Qx", false, I},
      {"range keeps case", "[A-Z]x", "", false, "qx", false, U},
      {"class member does not fold", "[A]x", "", true, "ax", false, U},
      {"upper class under ignore_case", "[[:upper:]]x", "", true, "ax", false, I},
      {"base folder anchors", "/a", "sub", false, "sub/a", false, I},
      {"base folder other tree", "/a", "sub", false, "subx/a", false, U},
      {"base folder deep pattern", "x/*.c", "sub", false, "sub/x/m.c", false, I},
      {"base folder under ignore_case", "x/y", "Sub", true, "sub/X/Y", false, I},
      {"all literal needs exact length", "a/b", "", false, "a/bc", false, U},
      {"question mark", "a?c", "", false, "abc", false, I},
      {"question mark not a slash", "a/?/c", "", false, "a///c", false, U},
      {"byte-order mark",
       "\xEF\xBB\xBF"
       "foo",
       "", false, "foo", false, I},
      {"CR LF lines", "foo\r\nbar\r\n", "", false, "bar", false, I},
      {"CR LF folder rule", "out/\r\n", "", false, "out", true, I},
      {"empty lines and CR alone", "\n\r\n\nx", "", false, "x", false, I},
      {"non-ASCII literal", "caf\xC3\xA9", "", false, "caf\xC3\xA9", false, I},
      {"invalid UTF-8 byte", "a\xFF*", "", false, "a\xFFz", false, I},
  };
  for (const Verdict_Case &c : cases) {
    project::Ignore_List list = project::ignore_list_parse(c.text, c.base, c.ignore_case);
    // EXPECT rather than ASSERT lets the remaining rows run after a failure, and `what` tells
    // which row failed.
    EXPECT_EQ(project::ignore_list_match(list, c.path, last_component(c.path), c.is_dir), c.want) << c.what;
  }
}

TEST(IgnoreList, RuleFlags) {
  project::Ignore_List list = project::ignore_list_parse("!*.o/\n/a/b*c\n*.[ch]\nplain\n", "", false);
  // The lines below index rules 0 to 3, so a shorter list has to end the test here.
  ASSERT_EQ(list.rules.size(), 4u);
  using namespace project;
  // From "!*.o/" the `!` gives Negated and the closing slash Folders_Only. No other slash is left,
  // hence Basename, and a star followed by plain text gives Suffix. The stored pattern is what
  // remains, "*.o".
  EXPECT_EQ(list.rules[0].flags, Negated | Folders_Only | Basename | Suffix);
  EXPECT_EQ(list.pattern(list.rules[0]), "*.o");
  EXPECT_EQ(list.rules[1].flags, 0);
  // Counts the bytes before the first wildcard: "/a/b" is 4, the leading slash included.
  EXPECT_EQ(list.rules[1].literal_len, 4u);
  // This one starts with a star too, but the class after it is no plain text, so Suffix is not
  // set.
  EXPECT_EQ(list.rules[2].flags, Basename);
  EXPECT_EQ(list.rules[3].literal_len, 5u);
  // The rules point into the list's own text, which survives a move.
  project::Ignore_List moved = std::move(list);
  EXPECT_EQ(moved.pattern(moved.rules[3]), "plain");
}

// A line of many "**/" costs the matcher exponential time (git spins for ever on one). Such rules,
// and a file full of them, end within the step budget and match nothing; the plain rules before
// them still decide.
TEST(IgnoreList, PathologicalRulesEndAndDoNotMatch) {
  std::string deep;
  for (int i = 0; i < 1000; i++) deep += "**/";
  // The last matching rule wins, so "h" comes first here to make the 2000 costly rules after it
  // able to overrule it.
  std::string text = "h\n";
  for (int i = 0; i < 2000; i++) text += deep + "x" + std::to_string(i) + "\n";
  project::Ignore_List list = project::ignore_list_parse(text, "", false);
  // 14 is the offset of the last element: seven one-letter folders, each with its slash, come
  // before it.
  EXPECT_EQ(project::ignore_list_match(list, "a/b/c/d/e/f/g/h", 14, false), I);
  // Read as a pattern, the first costly rule, ending in "x0", does cover this path. Undecided
  // therefore shows that the matcher gave up, not that the names differ.
  EXPECT_EQ(project::ignore_list_match(list, "a/b/c/d/e/f/g/x0", 14, false), U);

  // Nesting deeper than the matcher's stack allows gives up instead of overflowing it.
  std::string stars;
  // The pattern needs 100000 letters and the text has 200000, so by the pattern language alone it
  // would match; Abort_All can only come from a limit.
  for (int i = 0; i < 100000; i++) stars += "*a";
  // The largest value a size_t holds keeps the step budget from ending the call before the nesting
  // limit does.
  size_t steps = size_t(-1);
  EXPECT_EQ(project::dowild_bounded(stars, 0, std::string(200000, 'a'), 0, false, steps),
            project::Wild_Result::Abort_All);
}

// No_Match is a plain mismatch at this place: "ab" ends before "abc" does. Abort_All also covers
// text that ran out too early, as "abc" against "ab", and malformed classes such as "[ab".
// Abort_To_Double_Star means a single star met a slash, as "*" against "a/b".
TEST(Wildmatch, Results) {
  using project::Wild_Result;
  struct Case {
    const char *pattern, *text;
    // Folds the text and plain pattern letters, but not an escaped one: "\A" fails against "A",
    // because the text byte becomes "a" while the pattern byte stays "A".
    bool ignore_case;
    Wild_Result want;
  } cases[] = {
      {"abc", "abc", false, Wild_Result::Match},
      {"abc", "abd", false, Wild_Result::No_Match},
      {"abc", "ab", false, Wild_Result::Abort_All},
      {"ab", "abc", false, Wild_Result::No_Match},
      {"*", "a/b", false, Wild_Result::Abort_To_Double_Star},
      {"**", "a/b", false, Wild_Result::Match},
      {"*/b", "ab", false, Wild_Result::Abort_All},
      {"*x", "ab/x", false, Wild_Result::Abort_To_Double_Star},
      {"**/x", "ab/c", false, Wild_Result::Abort_All},
      {"a*[!b]", "a", false, Wild_Result::Abort_All},
      {"[[:foo:]]", "f", false, Wild_Result::Abort_All},
      {"[ab", "a", false, Wild_Result::Abort_All},
      {"[[:alpha:]", "a", false, Wild_Result::Abort_All},
      {"[[:x]", "[", false, Wild_Result::Match},
      {"a\\", "a", false, Wild_Result::Abort_All},
      {"a\\", "ab", false, Wild_Result::No_Match},
      {"\\*", "*", false, Wild_Result::Match},
      {"a/**/b", "a/b", false, Wild_Result::Match},
      {"a/**", "a/x/y", false, Wild_Result::Match},
      {"a/**\\/b", "a/x/b", false, Wild_Result::Match},
      {"[a-c-e]", "-", false, Wild_Result::Match},
      {"[a-c-e]", "d", false, Wild_Result::No_Match},
      {"[--0]", "/", false, Wild_Result::No_Match},
      {"[\\]]", "]", false, Wild_Result::Match},
      {"ABC", "abc", true, Wild_Result::Match},
      {"\\A", "A", true, Wild_Result::No_Match},
      {"*C", "abc", true, Wild_Result::Match},
      {"[[:xdigit:]][[:punct:]][[:space:]][[:cntrl:]]", "F!\t\x01", false, Wild_Result::Match},
      {"[[:graph:]][[:print:]][[:blank:]][[:lower:]][[:alnum:]]", "~  a9", false, Wild_Result::Match},
  };
  // Both offsets are 0, so the whole pattern is matched against the whole text, without the
  // parsing that `ignore_list_parse` does first.
  for (const Case &c : cases)
    EXPECT_EQ(project::dowild(c.pattern, 0, c.text, 0, c.ignore_case), c.want) << c.pattern << " against " << c.text;
}

}
