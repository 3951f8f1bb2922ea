/*
 * Checks the finders that look for one literal or for several patterns at once in plain bytes.
 * Small tables fix the rules, and random texts compare the scalar and vector versions with naive,
 * the slow reference. A literal search gives a start or -1; a search for several patterns gives a
 * start and a length, which tells which of two patterns at one position won.
 */
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "search/byte_freq.h"
#include "search/literal.h"
#include "search/teddy.h"

using namespace search;

namespace {

// The first position at or after from where any needle matches; lowest index wins at a position.
Finder_Hit naive(const std::vector<std::string> &needles, std::string_view text, int64_t from, bool caseless) {
  // Positions are the outer loop and needles the inner one, so an earlier position beats a lower
  // index, and the index decides just between needles at the same position.
  for (int64_t p = from; p < int64_t(text.size()); ++p)
    for (const std::string &n : needles) {
      // Another needle may be shorter and still fit, so the search goes on.
      if (p + int64_t(n.size()) > int64_t(text.size()))
        continue;
      bool eq = true;
      for (size_t i = 0; i < n.size() && eq; ++i) {
        uint8_t a = uint8_t(text[p + i]), b = uint8_t(n[i]);
        eq = caseless ? ascii_lower(a) == ascii_lower(b) : a == b;
      }
      if (eq)
        return {p, int64_t(n.size())};
    }
  // An empty hit has to carry start -1 and length 0, as it is compared directly with what the
  // finders give for no match.
  return {};
}

std::string random_text(std::mt19937 &rng, size_t len, std::string_view alphabet) {
  std::string s(len, ' ');
  for (char &c : s) c = alphabet[rng() % alphabet.size()];
  return s;
}

}

TEST(Literal, RareBytesAreChosenByScore) {
  Literal e = literal_init("e", false);
  EXPECT_EQ(e.rare1, 0);
  EXPECT_EQ(e.rare2, 0);
  Literal the = literal_init("the", false);
  // The h is scored rarest and the t next, so the e at 2 is not used. A needle of one byte uses
  // that byte for both.
  EXPECT_EQ(the.rare1, 1);
  EXPECT_EQ(the.rare2, 0);
  Literal q = literal_init("Q", true);
  EXPECT_EQ(q.needle, "q");
  // 0x20 is the bit in which an ASCII capital differs from its small letter.
  EXPECT_EQ(q.rare1_mask, 0x20);
  EXPECT_EQ(literal_find(q, as_bytes("xQq"), 0), 1);
  EXPECT_EQ(literal_find(q, as_bytes("xQq"), 2), 2);
  // '[' is no letter: '{' in the text never counts as '['.
  Literal bracket = literal_init("[x", true);
  EXPECT_EQ(bracket.rare1_mask | bracket.rare2_mask, 0x20);
  // '[' and '{' differ in just that bit too. Masking it for every byte would report "{x" at 0
  // instead of "[X" at 4.
  EXPECT_EQ(literal_find(bracket, as_bytes("{x{X[X"), 0), 4);
}

TEST(Literal, MatchesMustLieInsideTheData) {
  Literal l = literal_init("abc", false);
  EXPECT_EQ(literal_find(l, as_bytes("xxab"), 0), -1);
  EXPECT_EQ(literal_find(l, as_bytes("abc"), 1), -1);
  const std::string long_text = std::string(200, 'x') + "abc";
  EXPECT_EQ(literal_find(l, as_bytes(long_text), 0), 200);
  // Cut to 202 bytes, the data ends one byte before the match does.
  EXPECT_EQ(literal_find(l, as_bytes(long_text).first(202), 0), -1);
}

TEST(Literal, VectorPathAgreesWithScalarPath) {
  std::mt19937 rng(7);
  for (int round = 0; round < 3000; ++round) {
    const bool caseless = round % 2;
    // Small alphabets give many near misses. The second holds '[' and '{' as well as bytes above
    // 0x7f, where careless case folding would show.
    const std::string_view alphabet = round % 3 == 0 ? "abAB" : "abcdXY[{\n\x80\xff";
    const std::string text = random_text(rng, rng() % 300, alphabet);
    std::string needle = random_text(rng, 1 + rng() % 5, alphabet);
    if (!text.empty() && rng() % 2) {  // often a needle that occurs
      const size_t at = rng() % text.size();
      needle = text.substr(at, std::min<size_t>(needle.size(), text.size() - at));
    }
    const Literal lit = literal_init(needle, caseless);
    // The start may be the text's size itself, where no match is possible.
    const int64_t from = text.empty() ? 0 : rng() % (text.size() + 1);
    const int64_t want = naive({needle}, text, from, caseless).start;
    ASSERT_EQ(literal_find_scalar(lit, as_bytes(text), from), want) << needle << " in " << text;
    ASSERT_EQ(literal_find(lit, as_bytes(text), from), want) << needle << " in " << text;
  }
}

TEST(Teddy, LowestPatternWinsAtTheLeftmostPosition) {
  struct Case {
    std::vector<std::string_view> patterns;
    const char *text;
    int64_t start, length;
  };
  const Case cases[] = {
      {{"foo", "foobar"}, "foobar", 0, 3},
      {{"foobar", "foo"}, "foobar", 0, 6},
      {{"ab", "b"}, "xab", 1, 2},
      {{"de", "xy"}, "abcde", 3, 2},   // 5 bytes: only the direct tail runs
      {{"de", "xy"}, "abcdx", -1, 0},  // 'x' alone does not fit
      {{"zz", "qq"}, "0123456789abcdefghzz", 18, 2},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.text);
    Teddy t = teddy_init(c.patterns, false);
    for (Finder_Hit h : {teddy_find(t, as_bytes(c.text), 0), teddy_find_scalar(t, as_bytes(c.text), 0)}) {
      EXPECT_EQ(h.start, c.start);
      EXPECT_EQ(h.length, c.length);
    }
  }
}

TEST(Teddy, CaselessPatternsFoldAsciiOnly) {
  std::vector<std::string_view> p = {"Foo", "b[r"};
  Teddy t = teddy_init(p, true);
  EXPECT_EQ(t.patterns[0], "foo");
  EXPECT_EQ(teddy_find(t, as_bytes("xxxxxxxxxxxxxxxxxxxxFOO"), 0).start, 20);
  // "B{R" at 20 must be passed over; "b[R" follows at 24.
  EXPECT_EQ(teddy_find(t, as_bytes("xxxxxxxxxxxxxxxxxxxxB{R b[R"), 0).start, 24);
}

TEST(Teddy, VectorPathAgreesWithScalarPath) {
  // teddy_find_ssse3 is called directly below, without a check of its own in the loop, so the test
  // cannot go on without SSSE3. AVX2 is optional and is asked for each time.
  ASSERT_TRUE(teddy_ssse3_available()) << "this machine is expected to have SSSE3";
  std::mt19937 rng(11);
  for (int round = 0; round < 3000; ++round) {
    const bool caseless = round % 2;
    const std::string_view alphabet = round % 3 ? "abcAB\n\xc3\xa9" : "abcdefghijklmnopqrstuvwxyz";
    const std::string text = random_text(rng, rng() % 400, alphabet);
    // The remainders are taken from left to right, giving 0 to 63, so there are between 1 and 64
    // patterns.
    std::vector<std::string> pats(1 + rng() % 70 % 64);
    for (std::string &p : pats) {
      p = random_text(rng, 1 + rng() % 6, alphabet);
      if (!text.empty() && rng() % 3 == 0) {
        const size_t at = rng() % text.size();
        p = text.substr(at, std::min<size_t>(p.size(), text.size() - at));
      }
    }
    // The views point into pats, so they are made only after its strings have their final
    // contents.
    std::vector<std::string_view> views(pats.begin(), pats.end());
    const Teddy t = teddy_init(views, caseless);
    const int64_t from = text.empty() ? 0 : rng() % (text.size() + 1);
    const Finder_Hit want = naive(pats, text, from, caseless);
    std::vector<Finder_Hit> hits = {teddy_find_scalar(t, as_bytes(text), from),
                                    teddy_find_ssse3(t, as_bytes(text), from)};
    if (teddy_avx2_available())
      hits.push_back(teddy_find_avx2(t, as_bytes(text), from));
    for (Finder_Hit h : hits) {
      ASSERT_EQ(h.start, want.start) << "round " << round;
      ASSERT_EQ(h.length, want.length) << "round " << round;
    }
  }
}

TEST(FinderDeath, PreconditionsAreChecked) {
  // The second argument is a regular expression matched against the error output, hence the
  // escaped parentheses. It quotes the failed condition, so rewording a check breaks this test.
  EXPECT_DEATH(literal_init("", false), "!needle.empty\\(\\)");
  std::vector<std::string_view> none;
  EXPECT_DEATH(teddy_init(none, false), "!pats.empty\\(\\)");
  std::vector<std::string_view> empty_one = {"a", ""};
  EXPECT_DEATH(teddy_init(empty_one, false), "!p.empty\\(\\)");
}
