// The Lua pattern matcher of "#lua-match?" and "#gsub!"; expected values are those of Lua 5.4's
// string.find and string.gsub.
#include "syntax/query.h"

#include <gtest/gtest.h>

namespace {

TEST(Lua_Pattern, Find) {
  struct Case {
    const char *pattern, *subject;
    bool match;
  };
  // Patterns without "^" may match anywhere in the subject. "^(a+)%1$" needs two equal halves, so
  // it backtracks to "aa" on "aaaa" and fails on the odd "aaa". "%f[%w]the" fails on "other"
  // because the "t" follows another word character. "$" means the very end, not the place before a
  // final newline.
  const Case cases[] = {
      {"^%d+$", "123", true},
      {"^%d+$", "12a", false},
      {"%a+", "  word ", true},
      {"^[A-Z][A-Z_0-9]*$", "MAX_SIZE", true},
      {"^[A-Z][A-Z_0-9]*$", "Max", false},
      {"^_*[A-Z][A-Z%d_]*$", "__FOO1", true},
      {"%f[%w]the%f[%W]", "in the end", true},
      {"%f[%w]the%f[%W]", "other", false},
      {"%b()", "f(a(b)c)", true},
      {"%b()", "f(a(b c", false},
      {"^(a+)%1$", "aaaa", true},
      {"^(a+)%1$", "aaa", false},
      {"^a-b", "aaab", true},
      {"^a?b$", "b", true},
      {"^[^%s]+$", "no-spaces", true},
      {"^[^%s]+$", "a space", false},
      {"^.-$", "", true},
      {"x$", "x\n", false},
      {"[]]", "]", true},
      {"[a-]", "-", true},
      {"%.", "a.b", true},
      {"^()a", "a", true},
      {"^%u%l+$", "Hello", true},
      {"^%x+$", "DeadBeef", true},
      {"^%p+$", "!?", true},
      {"^%c$", "\t", true},
      {"^%g+$", "a b", false},
  };
  for (const Case &c : cases)
    EXPECT_EQ(syntax::lua_find(c.pattern, c.subject), c.match) << c.pattern << " on " << c.subject;
}

TEST(Lua_Pattern, ValidateErrorCodes) {
  struct Case {
    const char *pattern;
    int code;
  };
  // Code 0 means valid. Code 5 covers a reference to a capture that does not exist or is still
  // open, as in "(a%1)", and also "%0", which has a meaning in replacements but not in patterns.
  const Case cases[] = {
      {"^%d+$", 0}, {"abc%", 1},
      {"[abc", 2},  {"%b(", 3},
      {"%fx", 4},   {"%1", 5},
      {"(a%1)", 5}, {"%0", 5},
      {"a)", 6},    {"(a", 7},
      {"(()", 7},   {"(a)%1", 0},
      {"()", 0},    {"((((((((((((((((((((((((((((((((()))))))))))))))))))))))))))))))))", 8},
  };
  for (const Case &c : cases) EXPECT_EQ(syntax::lua_validate(c.pattern), c.code) << c.pattern;
}

TEST(Lua_Pattern, DepthBudget) {
  // Each "a?" followed by more pattern nests one matching step; the 200th nested step fails.
  std::string deep, subject(300, 'a');
  for (int i = 0; i < 300; i++) deep += "a?";
  syntax::Lua_Match_State ms;
  ms.subject = subject;
  ms.pattern = deep;
  // The matcher is called directly because -1 alone also means "no match"; the error field of the
  // state tells the two apart. lua_find folds both into false.
  EXPECT_EQ(syntax::lua_do_match(ms, 0, 0), -1);
  EXPECT_EQ(ms.error, 9);
  EXPECT_FALSE(syntax::lua_find(deep, subject));
  // 150 nested steps are within the budget.
  EXPECT_TRUE(syntax::lua_find(deep.substr(0, 300), subject));
}

TEST(Lua_Pattern, Gsub) {
  struct Case {
    const char *text, *pattern, *replacement, *result;
  };
  // An empty pattern matches before each character and at the end, so "hello" gains six dashes. A
  // leading "^" allows one replacement at most. "%1" stands for the whole match when the pattern
  // has no captures, which leaves "abc" as it was.
  const Case cases[] = {
      {"text/javascript", "(.+)/(.+)", "%2", "javascript"},
      {"hello world", "o", "0", "hell0 w0rld"},
      {"hello", "", "-", "-h-e-l-l-o-"},
      {"abc", "^a", "x", "xbc"},
      {"aaa", "^a", "x", "xaa"},
      {"abc", "%w", "%0%0", "aabbcc"},
      {"abc", "%w", "%1", "abc"},
      {"abc", "(%w)", "[%1]", "[a][b][c]"},
      {"a b", "%s", "%%", "a%b"},
      {"abc", "()b", "%1", "ac"},
      {"abc", "(%w", "x", "abc"},  // a capture left open is an error: the text stays unchanged
      {"abc", "%", "x", "abc"},
      {"  pad  ", "^%s*(.-)%s*$", "%1", "pad"},
  };
  for (const Case &c : cases) EXPECT_EQ(syntax::lua_gsub(c.text, c.pattern, c.replacement), c.result) << c.pattern;
}

}
