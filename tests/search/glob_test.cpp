/*
 * Checks glob matching, the expansion of braces and the splitting of a settings field into globs.
 * A table fixes the dialect, and random globs compare the matcher with Reference, which tries the
 * possibilities one by one. The matcher takes braces as ordinary bytes, so alternatives have to be
 * expanded into separate globs before matching. The field patterns are checked after trimming,
 * anchoring and expansion together.
 */
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "search/glob.h"

using namespace search;

namespace {

struct Match_Case {
  const char *what, *pattern, *path;
  bool matches;
};

const Match_Case MATCH_CASES[] = {
    {"star stays in its folder", "*.txt", "a.txt", true},
    {"star stops at a slash", "*.txt", "dir/a.txt", false},
    {"doublestar-slash takes no folders", "**/*.txt", "a.txt", true},
    {"doublestar-slash takes folders", "**/*.txt", "dir/sub/a.txt", true},
    {"trailing doublestar takes the rest", "src/**", "src/a/b", true},
    {"trailing doublestar needs the slash before it", "src/**", "src", false},
    {"doublestar crosses slashes", "a**b", "a/x/b", true},
    {"star does not", "a*b", "a/x/b", false},
    {"question mark is one byte", "a?c", "abc", true},
    {"question mark is not a slash", "a?c", "a/c", false},
    {"negated class is not a slash", "[!a]", "/", false},
    {"negated class", "[!a]", "b", true},
    {"negated class excludes its bytes", "[^a]", "a", false},
    {"range", "[a-c]x", "bx", true},
    {"outside the range", "[a-c]x", "dx", false},
    {"empty class then a bracket matches nothing", "[]]", "]", false},
    {"empty class matches nothing", "[]", "", false},
    {"negated empty class is any byte but a slash", "[!]", "q", true},
    {"negated empty class is not a slash", "[^]", "/", false},
    {"an unclosed bracket is itself", "[abc", "[abc", true},
    {"an unclosed bracket is not a class", "[abc", "a", false},
    {"a dash at the class end is itself", "[a-]", "-", true},
    {"a dash needs three bytes to make a range", "[ab-]", "b", true},
    {"a class holding a slash never matches it", "[/]", "/", false},
    {"backslash is an ordinary byte", "a\\*", "a\\bc", true},
    {"matching is case-sensitive", "*.TXT", "a.txt", false},
    {"the whole path must be consumed", "a", "ab", false},
    {"empty pattern matches the empty path", "", "", true},
    {"empty pattern matches nothing else", "", "a", false},
    {"star matches empty", "a*", "a", true},
    {"doublestar-slash in the middle takes no folders", "a/**/b", "a/b", true},
    {"doublestar-slash in the middle takes several", "a/**/b", "a/x/y/b", true},
    {"doublestar-slash ends at a slash", "a/**/b", "a/xb", false},
    {"a plain glob at any depth", "**/node_modules", "x/y/node_modules", true},
    {"doublestar-slash is not a partial folder", "**/modules", "x/node_modules", false},
    {"stars do not backtrack wrongly", "*a*a*b", "xaxaxab", true},
    {"doublestar then doublestar-slash", "a****/b", "ab", true},
    {"doublestar-slash twice", "**/**/x", "p/q/x", true},
    {"doublestar-slash skips only where entered", "**/x", "ax", false},
    {"doublestar-slash after text", "a**/b", "ab", true},
    {"bytes above 0x7f are bytes", "?\xA9", "\xC3\xA9", true},
    {"a range of high bytes", "[\x80-\xFF][\x80-\xFF]", "\xC3\xA9", true},
};

TEST(Glob, MatchesAsTheDialectSays) {
  for (const Match_Case &c : MATCH_CASES)
    EXPECT_EQ(glob_match(c.pattern, c.path), c.matches) << c.what << ": " << c.pattern << " ~ " << c.path;
}

TEST(Glob, ManyStarsAgainstALongPathStayCorrect) {
  std::string path(4096, 'a');
  // Without a b in the path every way of placing the stars fails, which is the costly case for a
  // matcher that backtracks. Changing just the last byte then makes it match.
  EXPECT_FALSE(glob_match("*a*a*a*a*a*a*b", path));
  path.back() = 'b';
  EXPECT_TRUE(glob_match("*a*a*a*a*a*a*b", path));
  std::string deep;
  for (int i = 0; i < 1000; ++i) deep += "d/";
  EXPECT_FALSE(glob_match("**/**/**/**/**/**/x", deep + "y"));
  EXPECT_TRUE(glob_match("**/**/**/**/**/**/x", deep + "x"));
}

// The dialect read directly as backtracking over (pattern, path) positions, memoised: the
// reference the automaton must agree with.
class Reference {
 public:
  // The table has a row for each pattern position and a column for each path position, both
  // including the end, which is why each size is one larger. The views are not copies, so both
  // strings must outlive the object.
  Reference(std::string_view p, std::string_view s) : p_(p), s_(s), memo_((p.size() + 1) * (s.size() + 1), -1) {}
  bool run() { return at(0, 0); }

 private:
  std::string_view p_, s_;
  // -1 is not worked out yet; 0 and 1 are the answers.
  std::vector<int8_t> memo_;

  bool at(size_t i, size_t j) {
    // The reference is held while compute calls back into at. That works because the table gets
    // its full size in the constructor and is not resized afterwards.
    int8_t &m = memo_[i * (s_.size() + 1) + j];
    if (m < 0)
      m = compute(i, j);
    return m;
  }
  bool compute(size_t i, size_t j) {
    // A used-up pattern matches just a used-up path, so leftover path bytes are a mismatch.
    if (i == p_.size())
      return j == s_.size();
    const char c = p_[i];
    if (c == '*' && i + 1 < p_.size() && p_[i + 1] == '*') {
      if (i + 2 < p_.size() && p_[i + 2] == '/') {
        if (at(i + 3, j))
          return true;
        for (size_t k = j; k < s_.size(); ++k)
          if (s_[k] == '/' && at(i + 3, k + 1))
            return true;
        return false;
      }
      // The loop includes the path's end, so two stars can take everything that is left.
      for (size_t k = j; k <= s_.size(); ++k)
        if (at(i + 2, k))
          return true;
      return false;
    }
    if (c == '*') {
      for (size_t k = j; k <= s_.size(); ++k) {
        if (at(i + 1, k))
          return true;
        // The break comes after the attempt at this position: a star may stop right before a slash
        // but not take it.
        if (k < s_.size() && s_[k] == '/')
          break;
      }
      return false;
    }
    // From here on each element needs a byte of the path.
    if (j == s_.size())
      return false;
    const uint8_t b = uint8_t(s_[j]);
    if (c == '?')
      return b != '/' && at(i + 1, j + 1);
    if (c == '[') {
      const size_t close = p_.find(']', i + 1);
      // Without a closing bracket the code falls through to the last line, where the bracket is
      // compared as an ordinary byte.
      if (close != std::string_view::npos) {
        std::string_view cls = p_.substr(i + 1, close - i - 1);
        bool negated = !cls.empty() && (cls[0] == '!' || cls[0] == '^');
        if (negated)
          cls.remove_prefix(1);
        bool in = false;
        for (size_t x = 0; x < cls.size();) {
          // A range needs three bytes. In [a-] just two are left, so a and the dash each stand for
          // themselves. The comparison is unsigned, so ranges of high bytes keep their order.
          if (cls.size() - x >= 3 && cls[x + 1] == '-') {
            in |= b >= uint8_t(cls[x]) && b <= uint8_t(cls[x + 2]);
            x += 3;
          } else {
            in |= b == uint8_t(cls[x]);
            x += 1;
          }
        }
        // The slash is ruled out first, so a negated class cannot match it either.
        return b != '/' && in != negated && at(close + 1, j + 1);
      }
    }
    return b == uint8_t(c) && at(i + 1, j + 1);
  }
};

std::string random_text(std::mt19937 &rng, std::string_view alphabet, size_t max_len) {
  std::string s(rng() % (max_len + 1), ' ');
  for (char &c : s) c = alphabet[rng() % alphabet.size()];
  return s;
}

TEST(Glob, AgreesWithBacktrackingOnRandomGlobs) {
  std::mt19937 rng(7);
  for (int round = 0; round < 20000; ++round) {
    // The few letters make special characters meet often, giving unclosed brackets, empty classes
    // and rows of stars that a table would hardly list.
    const std::string pattern = random_text(rng, "ab/*?[]!-", 10);
    const std::string path = random_text(rng, "ab/-!", 10);
    ASSERT_EQ(glob_match(pattern, path), Reference(pattern, path).run()) << pattern << " ~ " << path;
  }
}

// Over 63 elements the state set spans several words: carries between words must hold.
TEST(Glob, AgreesWithBacktrackingOnLongGlobs) {
  std::mt19937 rng(11);
  int matched = 0;
  for (int round = 0; round < 2000; ++round) {
    std::string pattern, path;
    // 60 to 179 elements, on both sides of the one-word limit.
    const int elements = 60 + int(rng() % 120);
    for (int k = 0; k < elements; ++k) {
      // Three values in twenty give a wildcard, and the path gets bytes that this wildcard can
      // take. The path thus matches as built, which random long strings would hardly ever do.
      const unsigned r = rng() % 20;
      const char b = "ab/"[rng() % 3];
      if (r == 0) {
        pattern += "*";
        path.append(rng() % 3, 'a');
      } else if (r == 1) {
        pattern += "**/";
        for (unsigned n = rng() % 3; n > 0; --n) path += "b/";
      } else if (r == 2) {
        pattern += '?';
        path += 'b';
      } else {
        pattern += b;
        path += b;
      }
    }
    // In half of the rounds one byte is overwritten, possibly with itself, so near misses are
    // tested as well as matches.
    if (rng() % 2)
      path[rng() % path.size()] = "ab/"[rng() % 3];
    const bool want = Reference(pattern, path).run();
    matched += want;
    ASSERT_EQ(glob_match(pattern, path), want) << pattern << " ~ " << path;
  }
  EXPECT_GT(matched, 200);  // both answers were exercised
}

TEST(Glob, CompiledOnceMatchesLikeEachCall) {
  const Glob g = glob_compile("**/src/*.{c,h}");
  EXPECT_TRUE(glob_matches(g, "a/src/x.{c,h}"));  // braces are bytes to the matcher
  EXPECT_FALSE(glob_matches(g, "a/src/x.c"));
}

struct Brace_Case {
  const char *what, *pattern;
  std::vector<std::string> want;
};

TEST(Glob, ExpandsBraces) {
  const Brace_Case cases[] = {
      {"two groups in order", "{a,b}.{x,y}", {"a.x", "a.y", "b.x", "b.y"}},
      {"nested group", "{a,{b,c}}", {"a", "b", "c"}},
      {"empty group", "a{}b", {"ab"}},
      {"unclosed brace", "{a", {"{a"}},
      {"no braces", "src/*.c", {"src/*.c"}},
      {"empty alternative", "x{,y}", {"x", "xy"}},
      {"group after an unclosed one", "{a{b,c}", {"{a{b,c}"}},
      {"closed group, then an unclosed one", "{a,b}{c", {"a{c", "b{c"}},
      {"nested inside an alternative with text", "p{a{1,2},b}s", {"pa1s", "pa2s", "pbs"}},
  };
  for (const Brace_Case &c : cases) {
    // The entry already in the list must survive: expansion appends and does not clear.
    std::vector<std::string> out{"kept"};
    // The last group changes fastest, and an unclosed brace turns everything from it onwards into
    // plain text, closed groups inside it included.
    glob_expand_braces(c.pattern, &out);
    std::vector<std::string> want{"kept"};
    want.insert(want.end(), c.want.begin(), c.want.end());
    EXPECT_EQ(out, want) << c.what;
  }
  glob_expand_braces("{a,b}", nullptr);  // nowhere to append: nothing happens
}

// Each of the 3000 levels has a single alternative, so one glob comes out. A function calling
// itself for each level would use stack in step with the depth.
TEST(Glob, DeepBracesExpandWithoutRecursion) {
  std::string pattern;
  for (int i = 0; i < 3000; ++i) pattern += '{';
  pattern += 'x';
  for (int i = 0; i < 3000; ++i) pattern += '}';
  std::vector<std::string> out;
  glob_expand_braces(pattern, &out);
  EXPECT_EQ(out, std::vector<std::string>{"x"});
}

TEST(Glob, HostileBracesStopAtTheExpansionLimit) {
  // 2^40 globs as written; a settings file of a cloned project must not exhaust memory.
  std::string pattern;
  for (int i = 0; i < 40; ++i) pattern += "{a,b}";
  std::vector<std::string> out;
  glob_expand_braces(pattern, &out);
  ASSERT_EQ(out.size(), GLOB_EXPANSION_LIMIT);
  EXPECT_EQ(out.front(), std::string(40, 'a'));  // the first globs in order are the ones kept
  // The second glob differs from the first in its last group alone.
  EXPECT_EQ(out[1], std::string(39, 'a') + "b");
}

TEST(Glob, FieldPatterns) {
  const Brace_Case cases[] = {
      {"trim, anchors and depth",
       " src/ , ./build, /out, **/tmp, *.log",
       {"**/src", "build", "out", "**/tmp", "**/*.log"}},
      {"commas inside braces", "a,{b,c}/x", {"**/a", "**/b/x", "**/c/x"}},
      {"blank pieces", " , /", {}},
      {"a closing brace never takes depth below zero", "a},b", {"**/a}", "**/b"}},
      {"many leading slashes", "//x//", {"x"}},
  };
  for (const Brace_Case &c : cases) {
    std::vector<std::string> out;
    glob_field_patterns(c.pattern, out);
    EXPECT_EQ(out, c.want) << c.what;
  }
}

}
