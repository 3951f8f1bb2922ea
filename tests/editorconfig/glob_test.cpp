#include "editorconfig/glob.h"

#include <gtest/gtest.h>
#include <string>

using editorconfig::match;

namespace {

struct Case {
  const char *glob;
  const char *path;
  bool matches;
};

const Case CASES[] = {
    // literals and the whole-path rule
    {"a.txt", "a.txt", true},
    {"a.txt", "a.txt2", false},
    {"a.txt", "xa.txt", false},
    {"", "", true},
    {"", "a", false},
    {"A.txt", "a.txt", false},  // case-sensitive
    // * stays inside one folder, ** crosses folders
    {"*.py", "b.py", true},
    {"*.py", ".py", true},
    {"*.py", "a/b.py", false},
    {"src/*.py", "src/b.py", true},
    {"src/*.py", "src/x/b.py", false},
    {"src/**.py", "src/b.py", true},
    {"src/**.py", "src/x/b.py", true},
    {"**", "a/b/c", true},
    {"**/x", "x", true},
    {"**/x", "a/b/x", true},
    {"**/x", "ax", false},
    {"a/**/b", "a/b", true},
    {"a/**/b", "a/x/y/b", true},
    {"a/**/b", "ab", false},
    {"***.c", "d/e.c", true},
    // ? is one character (one UTF-8 sequence), never "/"
    {"?", "a", true},
    {"?", "\xC3\xA9", true},
    {"??", "\xC3\xA9", false},
    {"?", "/", false},
    {"a?c", "a/c", false},
    // bracket sets
    {"[abc]", "b", true},
    {"[abc]", "d", false},
    {"[a-c]x", "bx", true},
    {"[a-c]x", "dx", false},
    {"[!a]*", "bcd", true},
    {"[!a]*", "abc", false},
    {"[!a]", "/", false},
    {"[]a]", "]", true},
    {"[!]a]", "b", true},
    {"[!]a]", "]", false},
    {"[a-]", "-", true},
    {"[\\]]", "]", true},
    {"[\xC3\xA0-\xC3\xBF]", "\xC3\xA9", true},
    {"[\xC3\xA0-\xC3\xBF]", "e", false},
    {"[a/b]", "[a/b]", true},  // "/" before "]": the "[" is ordinary
    {"[a/b]", "a", false},
    {"[abc", "[abc", true},  // no closing "]"
    // brace alternatives
    {"*.{js,ts}", "a.ts", true},
    {"*.{js,ts}", "a.js", true},
    {"*.{js,ts}", "a.css", false},
    {"{abc}", "{abc}", true},
    {"{abc}", "abc", false},
    {"{a,b{c,d}}", "bd", true},
    {"{a,b{c,d}}", "b", false},
    {"{,x}y", "y", true},
    {"{,x}y", "xy", true},
    {"{a\\,b}", "{a,b}", true},
    {"{a\\,b}", "a", false},
    {"{a,b", "{a,b", true},  // no closing "}"
    {"{*.c,src/**}", "src/x/y.h", true},
    {"x{a,[,]b}", "x,b", false},  // the comma splits: alternatives "a", "[" and "]b"
    {"x{a,[,]b}", "x]b", true},
    // numeric ranges
    {"file{1..3}.txt", "file2.txt", true},
    {"file{1..3}.txt", "file03.txt", true},
    {"file{1..3}.txt", "file4.txt", false},
    {"file{1..3}.txt", "file.txt", false},
    {"{3..1}", "2", true},
    {"{-3..3}", "-2", true},
    {"{-3..3}", "+3", true},
    {"{-3..3}", "-4", false},
    {"{0..5}", "-0", true},
    {"{1..3}5", "35", false},  // all consecutive digits are taken
    {"{1..x}", "{1..x}", true},
    {"{0..99999999999999999999999999}", "123456789012345678901234", true},
    {"{0..99999999999999999999999999}", "999999999999999999999999999", false},
    {"{-99999999999999999999999..-99999999999999999999998}", "-99999999999999999999998", true},
    // escapes
    {"\\*", "*", true},
    {"\\*", "a", false},
    {"a\\", "a\\", true},
    {"\\[a]", "[a]", true},
};

}

TEST(Glob, Table) {
  for (const Case &c : CASES)
    EXPECT_EQ(match(c.glob, c.path), c.matches) << "glob \"" << c.glob << "\" path \"" << c.path << "\"";
}

// Patterns come from files of cloned repositories: none of these may take exponential time, run
// out of stack or overflow.
TEST(Glob, HostilePatternsStayCheap) {
  std::string stars;
  for (int i = 0; i < 40; i++) stars += "*a";
  stars += "*b";
  std::string as(200, 'a');
  EXPECT_FALSE(match(stars, as));
  EXPECT_TRUE(match(stars, as + "b"));

  std::string double_stars;
  for (int i = 0; i < 40; i++) double_stars += "**/a";
  EXPECT_FALSE(match(double_stars, std::string(100, 'a') + "/b"));

  std::string alternatives;
  for (int i = 0; i < 30; i++) alternatives += "{a,a*a}";
  EXPECT_FALSE(match(alternatives, std::string(60, 'a') + "b"));

  // Nesting beyond what any real file uses matches nothing rather than exhausting the stack.
  auto nested = [](int depth) {
    std::string g;
    for (int i = 0; i < depth; i++) g += "{x,";
    return g + "a" + std::string(size_t(depth), '}');
  };
  EXPECT_TRUE(match(nested(40), "a"));
  EXPECT_TRUE(match(nested(40), "x"));
  EXPECT_FALSE(match(nested(100000), "x"));

  std::string unclosed(200000, '{');
  EXPECT_TRUE(match(unclosed, unclosed));
  std::string brackets(200000, '[');
  EXPECT_TRUE(match(brackets, brackets));

  EXPECT_TRUE(match("{1..18446744073709551616999}", "18446744073709551617"));
}
