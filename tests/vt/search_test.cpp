// The find bar's search over scrollback and screen: matches as cells (across soft wraps, wide
// characters, letters of either case), numbered from the newest; a search spread over many short
// steps finds what one long step finds; lines dropped off the top and text erased from the screen
// take their matches with them; a needle 50,000 lines back is found and scrolled to.
#include "vt/search.h"

#include "vt/terminal.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using vt::Match;
using vt::Point;

std::vector<Match> all_matches(const vt::Terminal &t) {
  std::vector<Match> out(t.search.settled.begin(), t.search.settled.end());
  out.insert(out.end(), t.search.live.begin(), t.search.live.end());
  return out;
}

std::string lines(int from, int to, const std::string &extra_every_7th = {}) {
  std::string out;
  for (int i = from; i < to; i++) {
    out += "line " + std::to_string(i);
    if (!extra_every_7th.empty() && i % 7 == 0)
      out += " " + extra_every_7th;
    out += "\r\n";
  }
  return out;
}

TEST(Terminal_Search, MatchesAreCellsAcrossWrapsWideCharactersAndCase) {
  struct Case {
    const char *what;
    std::string bytes;
    const char *needle;
    std::vector<Match> matches;  // history rows: the screen's first row is 0 without scrollback
  };
  const std::string wrap_at_78 = std::string(78, 'x') + "NEEDLE";
  const Case cases[] = {
      {"a word", "say hello there", "hello", {{{0, 4}, {0, 8}}}},
      {"letters of either case",
       "Hello HELLO hello",
       "hELLo",
       {{{0, 0}, {0, 4}}, {{0, 6}, {0, 10}}, {{0, 12}, {0, 16}}}},
      {"two rows, non-overlapping", "aaa\r\naaaa", "aa", {{{0, 0}, {0, 1}}, {{1, 0}, {1, 1}}, {{1, 2}, {1, 3}}}},
      {"a needle split by a soft wrap", wrap_at_78, "needle", {{{0, 78}, {1, 3}}}},
      {"a hard line break does not join", "nee\r\ndle", "needle", {}},
      {"blanks of a wrapped row count", std::string(76, 'y') + "a    b", "a    b", {{{0, 76}, {1, 1}}}},
      {"after wide characters", "\xE6\x97\xA5\xE6\x9C\xAC key", "key", {{{0, 5}, {0, 7}}}},
      {"a wide character matched ends on its right half", "x\xE6\x97\xA5y", "\xE6\x97\xA5", {{{0, 1}, {0, 2}}}},
      {"nothing", "hello", "absent", {}},
  };
  for (const Case &c : cases) {
    auto t = vt::create();
    vt::write(*t, c.bytes);
    vt::search_set_needle(*t, c.needle);
    EXPECT_TRUE(vt::search_step(*t, 1'000'000'000)) << c.what;
    EXPECT_EQ(all_matches(*t), c.matches) << c.what;
    EXPECT_EQ(vt::search_total(*t), int64_t(c.matches.size())) << c.what;
  }
}

TEST(Terminal_Search, NextGoesUpFromTheNewestAndWraps) {
  auto t = vt::create();
  vt::write(*t, "one\r\ntwo one\r\nthree one");
  vt::search_set_needle(*t, "one");
  vt::search_step(*t, 1'000'000'000);
  ASSERT_EQ(vt::search_total(*t), 3);
  EXPECT_EQ(vt::search_selected_index(*t), -1);
  const Point expected[] = {{2, 6}, {1, 4}, {0, 0}, {2, 6}};  // newest first, then around
  for (const Point &p : expected) {
    ASSERT_TRUE(vt::search_select(*t, true));
    EXPECT_EQ(*t->search.selected, p);
  }
  EXPECT_EQ(vt::search_selected_index(*t), 0);
  ASSERT_TRUE(vt::search_select(*t, false));  // previous from the newest wraps to the oldest
  EXPECT_EQ(*t->search.selected, (Point{0, 0}));
  EXPECT_EQ(vt::search_selected_index(*t), 2);

  vt::search_set_needle(*t, "absent");
  EXPECT_FALSE(vt::search_select(*t, true));
  EXPECT_EQ(vt::search_selected_index(*t), -1);
}

TEST(Terminal_Search, ShortStepsFindWhatOneLongStepFinds) {
  const std::string text = lines(0, 20000, "mark");
  auto whole = vt::create(100000);
  vt::write(*whole, text);
  vt::search_set_needle(*whole, "MARK");
  ASSERT_TRUE(vt::search_step(*whole, 10'000'000'000));
  EXPECT_EQ(vt::search_total(*whole), 20000 / 7 + 1);

  auto stepped = vt::create(100000);
  vt::write(*stepped, text);
  vt::search_set_needle(*stepped, "mark");
  int steps = 1;
  EXPECT_FALSE(vt::search_step(*stepped, 0)) << "a step of no time searches a few lines only";
  // The newest match can be selected before the search is done.
  ASSERT_TRUE(vt::search_select(*stepped, true));
  EXPECT_EQ(stepped->search.selected->row,
            whole->search.live.empty() ? whole->search.settled.back().first.row : whole->search.live.back().first.row);
  // Output arriving between steps is searched too.
  vt::write(*stepped, lines(20000, 20010, "mark"));
  vt::write(*whole, lines(20000, 20010, "mark"));
  while (!vt::search_step(*stepped, 0)) steps++;
  ASSERT_TRUE(vt::search_step(*whole, 10'000'000'000));
  EXPECT_GT(steps, 100);
  EXPECT_EQ(all_matches(*stepped), all_matches(*whole));
  EXPECT_TRUE(vt::search_complete(*stepped));
}

TEST(Terminal_Search, MatchesGoWithTheirText) {
  // Lines dropped off the scrollback's top.
  auto t = vt::create(100);
  vt::search_set_needle(*t, "line");
  vt::write(*t, lines(0, 50));
  vt::search_step(*t, 1'000'000'000);
  EXPECT_EQ(vt::search_total(*t), 50);
  vt::write(*t, lines(50, 300));
  vt::search_step(*t, 1'000'000'000);
  // 100 scrollback rows and the screen's 23 written rows (the cursor's row is empty).
  EXPECT_EQ(vt::search_total(*t), 123);
  EXPECT_EQ(all_matches(*t).front().first.row, vt::first_history_row(*t));

  // Text erased from the screen.
  auto s = vt::create();
  vt::write(*s, "find me\r\n");
  vt::search_set_needle(*s, "find");
  vt::search_step(*s, 1'000'000'000);
  EXPECT_EQ(vt::search_total(*s), 1);
  vt::write(*s, "\x1b[2J");
  vt::search_step(*s, 1'000'000'000);
  EXPECT_EQ(vt::search_total(*s), 0);
  EXPECT_TRUE(vt::search_complete(*s));
}

TEST(Terminal_Search, ANeedle50000LinesBackIsFoundAndScrolledTo) {
  auto t = vt::create(100000);
  vt::write(*t, "the needle is here\r\n");
  vt::write(*t, lines(0, 50000));
  vt::search_set_needle(*t, "needle");
  ASSERT_TRUE(vt::search_select(*t, true)) << "selecting searches back until it finds one";
  EXPECT_EQ(t->search.selected->row, vt::first_history_row(*t));
  EXPECT_EQ(vt::search_selected_index(*t), 0);
  // The viewport shows its row.
  const int64_t top = vt::history_row_of(*t, 0);
  EXPECT_LE(top, t->search.selected->row);
  EXPECT_GT(top + t->rows, t->search.selected->row);
  std::vector<Match> shown;
  int selected = -1;
  vt::search_viewport_matches(*t, shown, selected);
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(selected, 0);
  EXPECT_EQ(shown[0].first, (Point{t->search.selected->row, 4}));
}

}
