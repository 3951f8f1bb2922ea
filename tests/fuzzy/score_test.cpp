/*
 * Pins down how a query becomes terms and how a term is scored against a text. Tables fix the byte
 * classes, the position bonuses and whole scores. A small independent scorer then recomputes the
 * score of a given alignment, and random texts check that the positions reported by the real one
 * add up to the score it returns. The same helper shows that the exact pass beats a greedy
 * left-to-right match.
 */
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "fuzzy/score.h"

using namespace fuzzy;

namespace {

// For words that must give exactly one term. The expectation is not fatal, so an empty term is
// returned rather than indexing an empty list.
Term term(std::string_view word) {
  Pattern p = pattern_make(word);
  EXPECT_EQ(p.terms.size(), 1u) << word;
  return p.terms.empty() ? Term{} : p.terms[0];
}

TEST(Fuzzy_Pattern, SplitsAtUnicodeWhiteSpaceWithSmartCase) {
  EXPECT_TRUE(pattern_make("").terms.empty());
  EXPECT_TRUE(pattern_make(" \t\n\xE3\x80\x80").terms.empty());  // U+3000 is white space
  // The literal is split because a hex escape takes every hex digit that follows: "\xA0bar" would
  // swallow the "ba". The bytes C2 A0 are a no-break space, which separates words just as U+3000
  // does.
  const Pattern p = pattern_make(
      "  Foo\xC2\xA0"
      "bar/baz\xE3\x80\x80"
      "\xC3\x89"
      "t\xC3\x89 ");
  ASSERT_EQ(p.terms.size(), 3u);
  EXPECT_EQ(p.terms[0].text, "Foo");
  EXPECT_TRUE(p.terms[0].case_sensitive);
  EXPECT_EQ(p.terms[1].text, "bar/baz");
  EXPECT_FALSE(p.terms[1].case_sensitive);
  EXPECT_TRUE(p.terms[1].has_slash);
  EXPECT_FALSE(p.terms[0].has_slash);
  // No ASCII capital: every character is lower-cased, though matching folds ASCII only.
  EXPECT_EQ(p.terms[2].text, "\xC3\xA9t\xC3\xA9");
  // Case sensitivity comes from ASCII capitals only, so the two capital letters outside ASCII
  // leave this term insensitive.
  EXPECT_FALSE(p.terms[2].case_sensitive);
  // An invalid byte is part of a word, not a separator.
  EXPECT_EQ(pattern_make("a\xFF"
                         "b")
                .terms.size(),
            1u);
}

TEST(Fuzzy_Pattern, CutsWordsAt64Bytes) {
  // Six bytes over the limit: the tail is dropped, and the term then matches a text of just 64
  // bytes.
  const std::string long_word(70, 'a');
  const Term t = term(long_word);
  EXPECT_EQ(t.text.size(), 64u);
  EXPECT_TRUE(score_term(t, std::string(64, 'a')).ok);
  // The capital past the cut does not make the term case-sensitive.
  EXPECT_FALSE(term(std::string(64, 'a') + "B").case_sensitive);
}

TEST(Fuzzy_Pattern, ClassesAndBonuses) {
  const struct {
    uint8_t byte;
    Class want;
  } classes[] = {{'q', Class::Lower},     {'Q', Class::Upper},      {'7', Class::Number},    {'\t', Class::White},
                 {'\r', Class::White},    {' ', Class::White},      {'\v', Class::Non_Word}, {'\f', Class::Non_Word},
                 {'/', Class::Delimiter}, {'\\', Class::Delimiter}, {'|', Class::Delimiter}, {',', Class::Delimiter},
                 {':', Class::Delimiter}, {';', Class::Delimiter},  {'_', Class::Non_Word},  {'.', Class::Non_Word},
                 {0x80, Class::Letter},   {0xFF, Class::Letter},    {0, Class::Non_Word}};
  for (auto c : classes) EXPECT_EQ(class_of(c.byte), c.want) << int(c.byte);
  // The bonus depends on a byte and the one before it. A letter gets 10 after a space, 9 at the
  // text start or after a slash, 8 after an underscore. A capital after a lower-case letter gets
  // 7, but after a byte above 0x7f it gets 0, as in the last row.
  const struct {
    const char *text;
    int64_t offset;
    int32_t want;
  } bonuses[] = {{"a", 0, 9},
                 {"a b", 1, 10},
                 {"a b", 2, 10},
                 {"a/b", 2, 9},
                 {"a/b", 1, 8},
                 {"a_b", 2, 8},
                 {"aB", 1, 7},
                 {"a1", 1, 7},
                 {"11", 1, 0},
                 {"ab", 1, 0},
                 {"AB", 1, 0},
                 {"a\xC3\xA9", 1, 0},
                 {"_\xC3\xA9", 1, 8},
                 {"\xC3\xA9"
                  "B",
                  2, 0}};
  for (auto b : bonuses) EXPECT_EQ(bonus_at(b.text, b.offset), b.want) << b.text << " @" << b.offset;
}

// In a case that matches, a score of -1 means the score is not compared; the positions still are.
// Positions are byte offsets, not characters.
struct Score_Case {
  const char *what, *query, *text;
  bool path_mode;
  bool ok;
  int32_t score;
  std::vector<int64_t> positions;
};

TEST(Fuzzy_Score, ScoresTheDocumentedExamples) {
  // Both strings are named variables because the table keeps only their c_str() pointers.
  const std::string far = "a" + std::string(600, 'x') + "b";
  const std::string twice = "a" + std::string(300, 'x') + "a" + std::string(300, 'x') + "b";
  // "ab" in "abc" gives 2 * 9 + 16 = 34 for the first byte and 16 + 9 = 25 for the second, 59 in
  // all. "main" in "src/main.c" gives 34 + 3 * 25 = 109, and path mode adds 64 for the file name,
  // making 173. In "domain" it starts inside a word with no bonus: 16 + 3 * 20 = 76.
  const Score_Case cases[] = {
      {"run from the text start", "ab", "abc", false, true, 59, {0, 1}},
      {"gap to a byte after punctuation", "fb", "foo_bar", false, true, 53, {0, 4}},
      {"term in the file name", "main", "src/main.c", true, true, 173, {4, 5, 6, 7}},
      {"term only in a folder name", "main", "src/domain/x.c", true, true, 76, {6, 7, 8, 9}},
      {"path mode off", "main", "src/main.c", false, true, 109, {4, 5, 6, 7}},
      {"a term with a slash scores the whole path", "c/m", "src/main.c", true, true, -1, {2, 3, 4}},
      {"empty query matches with nothing", "  ", "anything", false, true, 0, {}},
      {"smart case: a capital must match a capital", "Foo", "foo", false, false, 0, {}},
      {"smart case: capital then any bytes in order", "Foo", "xFyoo", false, true, -1, {1, 3, 4}},
      {"lower query matches capitals", "foo", "FOO", false, true, -1, {0, 1, 2}},
      {"no match", "xyz", "xy", false, false, 0, {}},
      {"bytes above 0x7f match only themselves", "\xC3\xA9", "\xC3\x89\xC3\xA9", false, true, 46, {0, 3}},
      {"wide window: linear pass", "ab", far.c_str(), false, true, 34 - 3 - 599 + 16, {0, 601}},
      {"linear pass takes the shortest window ending at the last match",
       "ab",
       twice.c_str(),
       false,
       true,
       16 - 3 - 299 + 16,
       {301, 602}},
      {"positions of several terms, once per term", "ab b", "ab", false, true, -1, {0, 1, 1}},
      {"two terms in the file name", "ma c", "src/main.c", true, true, -1, {4, 5, 9}},
  };
  for (const Score_Case &c : cases) {
    const Pattern p = pattern_make(c.query);
    const Score s = score(p, c.text, c.path_mode);
    EXPECT_EQ(s.ok, c.ok) << c.what;
    if (c.score != -1 || !c.ok) {
      EXPECT_EQ(s.score, c.score) << c.what;
    }
    EXPECT_EQ(positions(p, c.text, c.path_mode), c.positions) << c.what;
  }
}

// What an alignment scores by the rules the matrices follow: 16 a byte, twice the bonus for the
// first, a run carries the larger of its bonus, the byte's and 4, a gap of k bytes costs 2 + k.
int32_t alignment_score(std::string_view text, const std::vector<int64_t> &at) {
  // `at` must be in ascending order. `carried` is the bonus of the current run, which later bytes
  // of the run inherit.
  int32_t sum = 0, carried = 0;
  for (size_t i = 0; i < at.size(); ++i) {
    const int32_t b = bonus_at(text, at[i]);
    if (i == 0) {
      sum += 2 * b + 16, carried = b;
    } else if (at[i] == at[i - 1] + 1) {
      // The floor of 4 rewards a run even when it starts inside a word, where the bonus is 0.
      carried = std::max({carried, b, int32_t(4)});
      sum += 16 + carried;
    } else {
      // For "fb" in "foo_bar" the offsets are 0 and 4, a gap of 3: -2 - 3 + 16 + 8 = 19, and with
      // the first 34 that is 53. The gap ends the run, so the carried bonus starts afresh from
      // this byte.
      sum += -2 - int32_t(at[i] - at[i - 1] - 1) + 16 + b;
      carried = b;
    }
  }
  return sum;
}

TEST(Fuzzy_Score, PositionsRealiseTheScoreOnRandomTexts) {
  std::mt19937 rng(3);
  // Letters in both cases, an underscore, a slash, a space, a dot and a digit reach most kinds of
  // bonus. The words leave out the space, so each stays a single term.
  const std::string alphabet = "abAB_/ .1";
  int checked = 0;
  for (int round = 0; round < 20000; ++round) {
    std::string text(1 + rng() % 40, ' '), word(1 + rng() % 5, ' ');
    for (char &c : text) c = alphabet[rng() % alphabet.size()];
    for (char &c : word) c = "abAB_1"[rng() % 6];
    const Term t = term(word);
    std::vector<int64_t> at;
    // Asking for positions must not change the outcome, so each pair is scored both with and
    // without them.
    const Score s = score_term(t, text, &at);
    const Score plain = score_term(t, text);
    ASSERT_EQ(s.ok, plain.ok);
    ASSERT_EQ(s.score, plain.score) << word << " in " << text;
    if (!s.ok) {
      ASSERT_TRUE(at.empty());
      continue;
    }
    ++checked;
    ASSERT_EQ(at.size(), t.text.size());
    std::reverse(at.begin(), at.end());  // the exact pass reports from the last byte back
    for (size_t i = 0; i < at.size(); ++i) {
      ASSERT_TRUE(i == 0 || at[i] > at[i - 1]);
      ASSERT_TRUE(byte_equal(t, uint8_t(text[size_t(at[i])]), uint8_t(t.text[i])));
    }
    // An alignment that is valid but not the one scored would pass the checks above and fail here.
    ASSERT_EQ(alignment_score(text, at), s.score) << word << " in " << text;
  }
  // Guards against a run in which hardly any word matched and the checks above were skipped.
  EXPECT_GT(checked, 5000);
}

// The exact pass never scores below the simple greedy alignment of the same window.
TEST(Fuzzy_Score, ExactPassBeatsTheFirstAlignment) {
  const struct {
    const char *word, *text;
  } cases[] = {{"fb", "fxxxb foo_bar"}, {"ab", "a_xb ab"}, {"main", "m_a_i_n main"}, {"sc", "s_xc/src"}};
  for (auto c : cases) {
    const Term t = term(c.word);
    std::vector<int64_t> first_alignment;
    size_t i = 0;
    // Takes the earliest byte that fits each time. For "fb" in "fxxxb foo_bar" that is 0 and 4,
    // worth 34 - 5 + 16 = 45, while 6 and 10 are worth 36 - 5 + 24 = 55.
    for (size_t p = 0; c.text[p] && i < t.text.size(); ++p)
      if (byte_equal(t, uint8_t(c.text[p]), uint8_t(t.text[i])))
        first_alignment.push_back(int64_t(p)), ++i;
    EXPECT_GT(score_term(t, c.text).score, alignment_score(c.text, first_alignment)) << c.word << " in " << c.text;
  }
}

}
