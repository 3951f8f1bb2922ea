/*
 * Exercises pattern search over small documents and the bounded history of entered patterns. A
 * search takes two steps: set_search stores a pattern and direction in the shared state, then
 * search_from moves from a byte offset by a count, in the direction it is handed. Where the search
 * landed comes back as a Motion_Result, while wrap notices and errors go into the state's message
 * and flags.
 */
#include "vim/find.h"

#include "vim_doc.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct Find_Fixture {
  Vim_Doc doc;
  vim::State state;
  vim::Shared shared;
  // Holds pointers to the members above it, so a copy of the fixture would still point at the
  // original's state.
  vim::Ctx ctx{&state, &shared, &doc.ed, nullptr};

  explicit Find_Fixture(std::string_view text) : doc(text) {}
  // Resets all three places a search reports to, so the next expectations see only what their own
  // search wrote.
  void clear_message() {
    state.message.clear();
    state.out.message_error = false;
    state.failed = false;
  }
};

TEST(Search, ForwardWrapsAtTheBottom) {
  Find_Fixture f("foo one\nbar foo\nbaz\n");
  ASSERT_TRUE(vim::set_search(f.ctx, "foo", true));
  EXPECT_EQ(f.shared.search_generation, 1);
  EXPECT_TRUE(f.shared.hlsearch);
  EXPECT_EQ(f.shared.last_pattern, "foo");

  vim::Motion_Result r = vim::search_from(f.ctx, 0, 1, true);
  EXPECT_TRUE(r.ok);
  EXPECT_EQ(r.pos, 12);
  EXPECT_TRUE(r.jump);
  EXPECT_EQ(r.type, vim::Motion_Type::Exclusive);
  EXPECT_TRUE(f.state.message.empty());

  r = vim::search_from(f.ctx, 12, 1, true);
  EXPECT_EQ(r.pos, 0);
  EXPECT_EQ(f.state.message, "search hit BOTTOM, continuing at TOP");
  EXPECT_FALSE(f.state.out.message_error);
  EXPECT_FALSE(f.state.failed);

  f.clear_message();
  // Three steps from 0 go to 12, wrap to 0 and end on 12.
  r = vim::search_from(f.ctx, 0, 3, true);
  EXPECT_EQ(r.pos, 12) << "the count goes around";
  EXPECT_EQ(f.state.message, "search hit BOTTOM, continuing at TOP");

  f.clear_message();
  r = vim::search_from(f.ctx, 0, 1, false);
  EXPECT_EQ(r.pos, 12);
  EXPECT_EQ(f.state.message, "search hit TOP, continuing at BOTTOM");

  f.clear_message();
  // A count of 0 takes no step, yet the motion still succeeds.
  r = vim::search_from(f.ctx, 5, 0, true);
  EXPECT_EQ(r.pos, 5);
  EXPECT_TRUE(r.ok);
}

TEST(Search, OneMatchOnlyLandsOnItselfAndStillWraps) {
  Find_Fixture f("aaa\nxyz\nbbb\n");
  ASSERT_TRUE(vim::set_search(f.ctx, "y", true));
  // The match under the start does not count, so the search goes once around the document before
  // landing on the same "y".
  vim::Motion_Result r = vim::search_from(f.ctx, 5, 1, true);
  EXPECT_TRUE(r.ok);
  EXPECT_EQ(r.pos, 5);
  EXPECT_EQ(f.state.message, "search hit BOTTOM, continuing at TOP");
  f.clear_message();
  r = vim::search_from(f.ctx, 5, 1, false);
  EXPECT_EQ(r.pos, 5);
  EXPECT_EQ(f.state.message, "search hit TOP, continuing at BOTTOM");
}

TEST(Search, ErrorsLeaveTheLastSearch) {
  Find_Fixture f("abc\n");
  vim::Motion_Result r = vim::search_from(f.ctx, 2, 1, true);
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.pos, 2);
  EXPECT_TRUE(r.jump);
  EXPECT_EQ(f.state.message, "E35: No previous regular expression");
  EXPECT_TRUE(f.state.out.message_error);
  EXPECT_TRUE(f.state.failed);

  f.clear_message();
  ASSERT_TRUE(vim::set_search(f.ctx, "b", true));
  // The rejected pattern comes with the opposite direction, so the checks below show that neither
  // pattern, direction nor generation changes on failure.
  EXPECT_FALSE(vim::set_search(f.ctx, "a\\{x}", false));
  EXPECT_EQ(f.state.message, "E554: Syntax error in \\{...}");
  EXPECT_TRUE(f.state.failed);
  EXPECT_EQ(f.shared.last_pattern, "b");
  EXPECT_TRUE(f.shared.search_forward);
  EXPECT_EQ(f.shared.search_generation, 1);

  f.clear_message();
  // An absent pattern is still accepted here; only search_from finds out that nothing matches.
  ASSERT_TRUE(vim::set_search(f.ctx, "zz", false));
  EXPECT_FALSE(f.shared.search_forward);
  r = vim::search_from(f.ctx, 1, 1, true);
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.pos, 1);
  EXPECT_EQ(f.state.message, "E486: Pattern not found: zz");
  EXPECT_TRUE(f.state.failed);
}

std::string filler_lines(int n) {
  std::string t;
  for (int i = 0; i < n; ++i) t += "filler line\n";
  return t;
}

TEST(Search, BackwardFindsMatchesNearAndFar) {
  // The target line is `distance` lines above "start". With 1 there is no filler and `from` is 14,
  // the length of the first line.
  for (int distance : {1, 30, 51, 52, 53, 10000}) {
    std::string text = "x target here\n" + filler_lines(distance - 1) + "start\n" + filler_lines(5);
    Find_Fixture f(text);
    ASSERT_TRUE(vim::set_search(f.ctx, "target", false));
    int64_t from = int64_t(text.find("start"));
    vim::Motion_Result r = vim::search_from(f.ctx, from, 1, false);
    EXPECT_TRUE(r.ok) << distance;
    EXPECT_EQ(r.pos, 2) << distance;
    EXPECT_TRUE(f.state.message.empty()) << distance << ": " << f.state.message;
    vim::Match_Before m = vim::match_before(f.ctx, from);
    EXPECT_TRUE(m.found);
    EXPECT_EQ(m.start, 2);
    EXPECT_EQ(m.end, 8);
  }
  // Matches start at 0, 3 and 6. From 4 the one at 3 counts although it ends at 5, since only its
  // start must lie before the limit.
  Find_Fixture f("ab ab\nab");
  ASSERT_TRUE(vim::set_search(f.ctx, "ab", false));
  EXPECT_EQ(vim::search_from(f.ctx, 6, 1, false).pos, 3) << "the last match before the position";
  EXPECT_EQ(vim::search_from(f.ctx, 4, 1, false).pos, 3) << "one starting before it, within its line";
  EXPECT_EQ(vim::match_before(f.ctx, 100).start, 6) << "the limit is capped at the end";
  EXPECT_FALSE(vim::match_before(f.ctx, 0).found);
}

TEST(Search, ForwardReachesMatchesOnLaterLines) {
  Find_Fixture f("start\n" + filler_lines(1000) + "the target\n");
  ASSERT_TRUE(vim::set_search(f.ctx, "target", true));
  vim::Motion_Result r = vim::search_from(f.ctx, 0, 1, true);
  EXPECT_EQ(r.pos, int64_t(6 + 12 * 1000 + 4));
  EXPECT_TRUE(f.state.message.empty());
}

TEST(History, KeepsAHundredAndMovesRepeats) {
  vim::Shared sh;
  // The 101st entry pushes out the oldest, "p0".
  for (int i = 0; i < 101; ++i) vim::add_history(sh, sh.search_history, "p" + std::to_string(i));
  ASSERT_EQ(sh.search_history.size(), 100u);
  EXPECT_EQ(sh.search_history.front(), "p1");
  EXPECT_EQ(sh.search_history.back(), "p100");
  vim::add_history(sh, sh.search_history, "p50");
  EXPECT_EQ(sh.search_history.size(), 100u);
  EXPECT_EQ(sh.search_history.back(), "p50");
  // Moving "p50" to the back closes its gap: "p1" is at index 0, "p49" at 48, so "p51" slides down
  // to 49.
  EXPECT_EQ(sh.search_history[49], "p51");
  vim::add_history(sh, sh.search_history, "");
  EXPECT_EQ(sh.search_history.size(), 100u);
  EXPECT_TRUE(sh.command_history.empty());
}

}
