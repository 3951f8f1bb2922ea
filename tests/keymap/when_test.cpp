// The whole "when" language: ordering, regular-expression matches and list membership over typed
// context values, the error of every malformed form, structural equality, and hostile input that
// must neither crash nor exhaust the stack.
#include "keymap/keymap.h"

#include <gtest/gtest.h>

#include "../fuzz/when_invariants.h"

#include <filesystem>
#include <fstream>
#include <sstream>

#include <cmath>
#include <string>

namespace {

using keymap::Context;
using keymap::When_Node;

// Uses EXPECT, since gtest's ASSERT macros return without a value and cannot be used in a function
// returning bool. It evaluates through clause_holds, which also takes the blank clauses in the
// table.
bool eval(const char *clause, const Context &c) {
  std::vector<When_Node> nodes;
  keymap::Parse_Error e;
  EXPECT_TRUE(keymap::parse_when(clause, &nodes, &e)) << clause << ": " << e.message;
  return keymap::clause_holds(nodes, c);
}

TEST(WhenLanguage, TypedValuesUnderEveryOperator) {
  // The names "missing", "b" and "markdownPreviewFocus" are left out on purpose of this context,
  // so clauses using them exercise absent keys. "12px" is a string that begins with a number.
  Context c{{"k", true},
            {"off", false},
            {"n", 3.0},
            {"two", 2.0},
            {"px", std::string("12px")},
            {"lang", std::string("markdown")},
            {"blank", std::string("")},
            {"mode", std::string("operator_pending")},
            {"langs", std::vector<std::string>{"markdown", "sql"}},
            {"empty", std::vector<std::string>{}},
            {"editorTextFocus", true},
            {"vim.active", true},
            {"findWidgetVisible", true}};
  struct Case {
    const char *clause;
    bool holds;
  };
  // Equality and ordering convert differently. For equality a bool acts as 1 or 0 and the whole
  // literal must be numeric: "k == 1.0" holds, "n == 3x" does not. Ordering reads a leading
  // number, so "px > 10" compares 12 with 10, and "n < 0x10" compares 3 with 0. Bools, missing
  // keys and non-numeric text fail every ordering test. "in" needs a list on its right and "not
  // in" is its plain negation, so "lang not in missing" holds.
  Case cases[] = {
      {"", true},
      {"  \t", true},
      {"true", true},
      {"false", false},
      {"!false", true},
      // bools against literals
      {"k == true", true},
      {"k", true},
      {"k == 1", true},
      {"k != false", true},
      {"k == 'true'", false},
      {"off == 0", true},
      {"off == ' '", true},
      {"k == 1.0", true},
      {"k == yes", false},
      // strings: exact bytes
      {"lang == markdown", true},
      {"lang == Markdown", false},
      {"lang == 'markdown '", false},
      {"editorLangId == markdown && !markdownPreviewFocus", false},
      {"lang == markdown && !markdownPreviewFocus", true},
      {"blank", false},
      {"findWidgetVisible && !editorTextFocus", false},
      {"findWidgetVisible && !missing", true},
      {"vim.active && mode != 'normal' && editorTextFocus", true},
      // numbers
      {"n == 3.0", true},
      {"n == ' 3 '", true},
      {"n == 3x", false},
      {"n >= 3", true},
      {"n < 2.5", false},
      {"n > -1e1", true},
      {"n <= +3", true},
      {"px > 10", true},
      {"px < 13", true},
      {"lang > 0", false},
      {"missing < 1", false},
      {"missing >= 0", false},
      {"missing != 3", true},
      {"k > 0", false},
      {"n < b", false},
      {"n > inf", false},
      {"n < 0x10", false},
      // regular expressions
      {"lang =~ /^mark/", true},
      {"lang =~ /MARK/", false},
      {"lang =~ /MARK/i", true},
      {"lang =~ /down$/gy", true},
      {"two =~ /^2$/", true},
      {"k =~ /^true$/", true},
      {"langs =~ /sql/", false},
      {"missing =~ /./", false},
      {"lang =~ /[/]|a\\/b|down/", true},
      // lists
      {"lang in langs", true},
      {"mode in langs", false},
      {"lang not in langs", false},
      {"mode not in langs", true},
      {"lang in empty", false},
      {"lang in lang", false},
      {"langs in langs", false},
      {"lang in missing", false},
      {"lang not in missing", true},
      // grouping and precedence
      {"k || off && false", true},
      {"(k || off) && false", false},
      {"!(k || off)", false},
      {"!(off) && (k)", true},
      {"a<b", false},
      {"a < b", false},
  };
  for (const Case &k : cases) EXPECT_EQ(eval(k.clause, c), k.holds) << k.clause;
}

TEST(WhenLanguage, EveryErrorWithItsMessageAndSpan) {
  struct Case {
    const char *clause;
    const char *message;
    int64_t start, end;
  };
  // The span covers the offending token or literal. In "a =~ /b\\/" the escaped slash does not
  // close the expression, so the error runs from 5 to the end at 9. A pattern that is closed but
  // does not compile is marked with both slashes, 5 to 8. For "x not y" the mark is on "not", at 2
  // to 5, rather than on the word after it.
  Case cases[] = {
      {"a &", "expected '&&'", 2, 3},
      {"a | b", "expected '||'", 2, 3},
      {"a = b", "expected '==' or '=~'", 2, 3},
      {"a == 'b", "unterminated quoted value", 5, 7},
      {"a =~ /b", "unterminated regular expression", 5, 7},
      {"a =~ /b\\/", "unterminated regular expression", 5, 9},
      {"a =~ b", "expected a regular expression after '=~'", 5, 6},
      {"a =~ /(/", "invalid regular expression", 5, 8},
      {"(a", "expected ')'", 2, 2},
      {"a b", "unexpected token", 2, 3},
      {"a &&", "unexpected end of expression", 4, 4},
      {"", "", 0, 0},
      {"!!a", "expected a key, true, false or '(' after '!'", 1, 2},
      {"!in", "expected a key, true, false or '(' after '!'", 1, 3},
      {"== a", "expected a key, true, false or '('", 0, 2},
      {"'a'", "expected a key, true, false or '('", 0, 3},
      {"x not y", "expected 'in' after 'not'", 2, 5},
      {"a ~ b", "unexpected character", 2, 3},
      {"a && `b`", "unexpected character", 5, 6},
      {"a\x01", "unexpected character", 1, 2},
      {"a == b c", "unexpected token", 7, 8},
  };
  for (const Case &k : cases) {
    // A blank clause is valid and holds, so this row cannot go through the checks for failure
    // below.
    if (!*k.clause)
      continue;
    std::vector<When_Node> nodes;
    keymap::Parse_Error e;
    EXPECT_FALSE(keymap::parse_when(k.clause, &nodes, &e)) << k.clause;
    EXPECT_STREQ(e.message, k.message) << k.clause;
    EXPECT_EQ(e.start, k.start) << k.clause;
    EXPECT_EQ(e.end, k.end) << k.clause;
    EXPECT_EQ(e.in_when, 1) << k.clause;
    // A failed parse must not leave a partial tree behind, since a caller could otherwise evaluate
    // it.
    EXPECT_TRUE(nodes.empty()) << k.clause;
  }
}

TEST(WhenLanguage, NodesComeAfterTheirChildrenAndCarryTheirOperands) {
  std::vector<When_Node> nodes;
  keymap::Parse_Error e;
  ASSERT_TRUE(keymap::parse_when("a || b && c", &nodes, &e));
  // Three keys, one And and one Or make five nodes.
  ASSERT_EQ(nodes.size(), 5u);
  const When_Node &root = nodes.back();
  EXPECT_EQ(root.kind, keymap::When_Kind::Or);
  // The field b holds the index of the right operand within the same vector, not a pointer, so it
  // stays valid when the vector is moved or grows.
  EXPECT_EQ(nodes[root.b].kind, keymap::When_Kind::And) << "&& binds tighter than ||";
  ASSERT_TRUE(keymap::parse_when("n >= ' 4.5e1px'", &nodes, &e));
  // The same vector is reused, so each parse must replace what the last one left. The number is
  // read when the clause is parsed: the blank is skipped, "4.5e1" gives 45 and "px" is ignored.
  EXPECT_EQ(nodes.back().number, 45.0);
  ASSERT_TRUE(keymap::parse_when("n > abc", &nodes, &e));
  // Not-a-number makes each ordering comparison false, so text without a number needs no special
  // case when the clause is evaluated.
  EXPECT_TRUE(std::isnan(nodes.back().number));
  ASSERT_TRUE(keymap::parse_when("lang =~ /x/im", &nodes, &e));
  // The operand keeps its source spelling, with slashes and flags, beside the compiled expression.
  EXPECT_EQ(nodes.back().value, "/x/im");
  EXPECT_NE(nodes.back().regex, nullptr);
}

TEST(WhenLanguage, SameComparesStructureNotSpelling) {
  auto compile = [](const char *t) {
    std::vector<When_Node> n;
    keymap::Parse_Error e;
    EXPECT_TRUE(keymap::parse_when(t, &n, &e)) << t;
    return n;
  };
  EXPECT_TRUE(keymap::same_clause(compile("a&&b"), compile("  a &&   b ")));
  // Parentheses and quotes leave no trace in the tree, so both spellings compare equal. Operand
  // order does matter: "a && b" and "b && a" mean the same but count as different.
  EXPECT_TRUE(keymap::same_clause(compile("(a) && !(b || c == 'x')"), compile("a && !(b||c==x)")));
  EXPECT_FALSE(keymap::same_clause(compile("a && b"), compile("b && a")));
  EXPECT_FALSE(keymap::same_clause(compile("a == x"), compile("a != x")));
  EXPECT_FALSE(keymap::same_clause(compile("a"), compile("")));
  EXPECT_TRUE(keymap::same_clause(compile(""), compile(" ")));
}

// Hostile clauses from a key-bindings file end in an error or a bounded tree, never a crash.
TEST(WhenLanguage, DeepAndLongClausesAreBounded) {
  std::vector<When_Node> nodes;
  keymap::Parse_Error e;
  std::string deep(100000, '(');
  EXPECT_FALSE(keymap::parse_when(deep, &nodes, &e));
  EXPECT_STREQ(e.message, "too many nested parentheses");
  // Offsets start at 0, so the first parenthesis beyond the limit sits exactly at MAX_WHEN_PARENS.
  // The error is raised there, long before the 100000 characters are read.
  EXPECT_EQ(e.start, keymap::MAX_WHEN_PARENS);

  // Exactly the permitted number of parentheses still parses, which pins the limit from the other
  // side.
  std::string ok = std::string(keymap::MAX_WHEN_PARENS, '(') + "a" + std::string(keymap::MAX_WHEN_PARENS, ')');
  ASSERT_TRUE(keymap::parse_when(ok, &nodes, &e)) << e.message;
  EXPECT_TRUE(keymap::clause_holds(nodes, {{"a", true}}));

  std::string not_groups;
  // A group behind '!' counts towards the same limit, so negation is no way round it. The test
  // needs MAX_WHEN_PARENS to stay below 300.
  for (int i = 0; i < 300; i++) not_groups += "!(";
  EXPECT_FALSE(keymap::parse_when(not_groups + "a", &nodes, &e));
  EXPECT_STREQ(e.message, "too many nested parentheses");

  std::string chain = "a";
  for (int i = 0; i < 5000; i++) chain += " && a";
  EXPECT_FALSE(keymap::parse_when(chain, &nodes, &e));
  EXPECT_STREQ(e.message, "clause too long");

  std::string fits = "a";
  // Adds MAX_WHEN_DEPTH - 2 links to the first key. With a limit of 10, i would run from 1 to 8,
  // giving nine keys joined by eight operators. If the depth limit changes, this clause follows
  // it.
  for (int i = 1; i < keymap::MAX_WHEN_DEPTH - 1; i++) fits += "&&a";
  ASSERT_TRUE(keymap::parse_when(fits, &nodes, &e)) << e.message;
  EXPECT_TRUE(keymap::clause_holds(nodes, {{"a", true}}));
  EXPECT_FALSE(keymap::clause_holds(nodes, {}));

  // Wide rather than deep: many short groups joined by || stay within the depth limit but not the
  // node count.
  std::string wide = "(a&&a)";
  // Each round adds three keys, so the text holds 60002 keys before any operator is counted.
  for (int i = 0; i < 20000; i++) wide += "||(a&&a&&a)";
  EXPECT_FALSE(keymap::parse_when(wide, &nodes, &e));
  EXPECT_STREQ(e.message, "clause too long");
}

// The fuzzer's seed corpus (and what it found) replays through the same invariants here.
TEST(WhenLanguage, SeedCorpusKeepsTheInvariants) {
  std::filesystem::path dir = std::string(ORVEX_SOURCE_DIR) + "/tests/fuzz/corpus/when";
  int files = 0;
  for (const auto &entry : std::filesystem::directory_iterator(dir)) {
    // Binary mode keeps the bytes of each seed as they are, control characters and line ends
    // included.
    std::ifstream f(entry.path(), std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    EXPECT_EQ(when_invariants::check(s.str()), "") << entry.path().filename();
    files++;
  }
  // Without a lower bound the loop would pass on an empty directory; at least 21 seeds must have
  // been read.
  EXPECT_GT(files, 20);
}

}
