/*
 * Checks the search for the next match, the previous match and all matches in a range over a text
 * buffer. A Fixture compiles the pattern and builds the buffer, and the tests pass its query and
 * root to the find functions. Positions are byte offsets with an exclusive end. Most texts are cut
 * after every byte; the long ones use one piece or a few chosen cuts.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "options.h"
#include "pieces.h"
#include "search/find.h"

using namespace search;

namespace {

using search_test::LIT;
using search_test::RE;

struct Fixture {
  Query_Ptr query;
  search_test::Buffer_Ptr buffer;
  Fixture(const char *pattern, Search_Options o, std::string_view text) {
    Compiled c = compile(pattern, o);
    // A fatal assertion cannot be used in a constructor, so a pattern that does not compile is
    // reported here and the constructor runs on.
    EXPECT_TRUE(c.query) << c.error.message;
    query = std::move(c.query);
    // A piece boundary after every byte: the answers must not depend on where pieces end.
    std::vector<int64_t> cuts;
    for (int64_t i = 1; i < int64_t(text.size()); ++i) cuts.push_back(i);
    buffer = search_test::cut_text(text, cuts);
  }
  const text::Node *root() const { return buffer->root; }
};

Find_Result at(int64_t s, int64_t e) { return {true, s, e}; }
void expect(Find_Result got, Find_Result want) {
  EXPECT_EQ(got.found, want.found);
  EXPECT_EQ(got.start, want.start);
  EXPECT_EQ(got.end, want.end);
}

}

TEST(Find, NextRefusesAnEmptyMatchAtTheStartAndWraps) {
  Fixture f("x*", RE, "ab");
  // At 1 an empty match would be possible, but it is refused so that repeated searching moves on;
  // the next one is at 2, the text's end.
  expect(find_next(f.query.get(), f.root(), 1, false), at(2, 2));
  Fixture g("ab", LIT, "ab ab");
  expect(find_next(g.query.get(), g.root(), 5, true), at(0, 2));
  expect(find_next(g.query.get(), g.root(), 5, false), {});
  // A position before the text counts as its start.
  expect(find_next(g.query.get(), g.root(), -3, false), at(0, 2));
  Fixture none("zz", LIT, "ab ab");
  expect(find_next(none.query.get(), none.root(), 0, true), {});
}

TEST(Find, NextReachesALiteralFarAhead) {
  for (const char *pattern : {"b", "bc"}) {
    std::string text(100000, 'a');
    text += "bc";
    Compiled c = compile(pattern, LIT);
    ASSERT_TRUE(c.query);
    search_test::Buffer_Ptr one_piece = search_test::cut_text(text, {});
    expect(find_next(c.query.get(), one_piece->root, 0, false), at(100000, 100000 + int64_t(strlen(pattern))));
    // 100001 lies inside "bc", past its start, so nothing is found ahead and wrapping comes back
    // to the same match.
    expect(find_next(c.query.get(), one_piece->root, 100001, true), at(100000, 100000 + int64_t(strlen(pattern))));
  }
}

TEST(Find, PreviousEndsAtOrBeforeThePosition) {
  Fixture f("x*", RE, "ab");
  expect(find_prev(f.query.get(), f.root(), 0, false), {});
  expect(find_prev(f.query.get(), f.root(), 0, true), at(2, 2));
  // The mirror of the rule for next: the empty match at 2 itself is refused, and the one at 1 is
  // given.
  expect(find_prev(f.query.get(), f.root(), 2, false), at(1, 1));
  // The only match straddles the position: not found, however wide the window grows.
  Fixture g("bc", LIT, "abcd");
  expect(find_prev(g.query.get(), g.root(), 2, false), {});
  expect(find_prev(g.query.get(), g.root(), 2, true), at(1, 3));
  Fixture h("ab", LIT, "ab ab ab");
  // The match at 6 to 8 ends after 7, so the one before it is taken. Below, position 100 counts as
  // the text's end.
  expect(find_prev(h.query.get(), h.root(), 7, false), at(3, 5));
  expect(find_prev(h.query.get(), h.root(), 100, false), at(6, 8));
}

TEST(Find, PreviousLooksBackFromALineStart) {
  // Matches far before the position are reached by widening the look-back.
  std::string text = "needle\n" + std::string(300000, 'x') + "\n" + std::string(200000, 'y');
  // The fixtures in this test serve only for their queries; the text searched is b.
  Fixture f("needle", LIT, "");
  auto b = search_test::cut_text(text, {100, 70000, 250000, 400000});
  expect(find_prev(f.query.get(), b->root, int64_t(text.size()), false), at(0, 6));
  Fixture g("x+", RE, "");
  // The whole run from 7 to 300007 is expected, not just the tail of it that a short look-back
  // would see.
  expect(find_prev(g.query.get(), b->root, int64_t(text.size()), false), at(7, 300007));
}

TEST(Find, AllMatchesOfARange) {
  struct Case {
    const char *pattern;
    Search_Options options;
    const char *text;
    int64_t from, to, limit;
    bool complete;
    std::vector<Match_Range> matches;
  };
  // A limit of 0 means none, and the result is false when the limit cut the list short. Ranges
  // reaching outside the text are clamped. An empty match at the range's end counts only where
  // that is also the text's end: x* on "ab" up to 1 gives 0 alone, up to 2 gives 0, 1 and 2. Empty
  // matches step by characters, so none falls inside the two-byte one.
  const Case cases[] = {
      {"a*", RE, "baaac", 0, 5, 0, true, {{0, 0}, {1, 4}, {4, 4}, {5, 5}}},
      {"ab", LIT, "abab", 0, 3, 0, true, {{0, 2}, {2, 4}}},
      {"ab", LIT, "xxabxx", 0, 100, 1, false, {{2, 4}}},
      {"x*", RE, "ab", 0, 100, 0, true, {{0, 0}, {1, 1}, {2, 2}}},
      {"x*", RE, "ab", 0, 2, 0, true, {{0, 0}, {1, 1}, {2, 2}}},
      {"x*", RE, "ab", 0, 1, 0, true, {{0, 0}}},
      {"", LIT, "ab", 0, 2, 0, true, {}},
      {"", RE, "\xC3\xA9x", 0, 3, 0, true, {{0, 0}, {2, 2}, {3, 3}}},
      {"b", LIT, "abab", -5, 3, 0, true, {{1, 2}}},
      // A literal is taken when it starts inside the range, wherever it ends.
      {"ab", LIT, "xxabxx", 0, 3, 0, true, {{2, 4}}},
      {"ab", LIT, "xxabxx", 0, 2, 0, true, {}},
      {"b", LIT, "aaab", 0, 3, 0, true, {}},
      {"b", LIT, "aaab", 1, 4, 0, true, {{3, 4}}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.pattern) + " on " + c.text);
    Fixture f(c.pattern, c.options, c.text);
    std::vector<Match_Range> out;
    EXPECT_EQ(find_all(f.query.get(), f.root(), c.from, c.to, &out, c.limit, nullptr), c.complete);
    EXPECT_EQ(out, c.matches);
  }
}
