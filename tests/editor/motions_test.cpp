/*
 * Checks cursor movement at two levels. The offset functions for characters, words, subwords and
 * runs are called directly with a byte offset, while editor::move applies a Motion to all
 * selections, with a viewport for wrapped rows and pages. Several tests chain moves on one
 * document, so a later expectation depends on the selection and goal column left by the earlier
 * move. The third argument of move says whether the selection is extended.
 */
#include "editor/motions.h"

#include "editor/columns.h"
#include "fixture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using editor::Motion;
using editor::Selection;
using editor_test::Doc;
using editor_test::sel;
using editor_test::sels;

namespace {

// The successive stops of one function from an offset until it stops moving.
template <class F> std::vector<int64_t> stops(Doc &d, int64_t from, F f) {
  std::vector<int64_t> out;
  // Ends when f returns its own argument, so f must reach a fixed point, as the motions do at the
  // ends of the text. The starting offset is not recorded.
  for (int64_t at = from;;) {
    int64_t next = f(d.ed, at);
    if (next == at)
      return out;
    out.push_back(at = next);
  }
}

TEST(Motions, WordStops) {
  struct Row {
    std::string text;
    std::vector<int64_t> right, left;  // from the start, from the end
  };
  // A single punctuation mark between two words is passed together with the next word: "foo.bar"
  // stops at 3 and then 7. Two marks form a run of their own, so "a..b" stops at 1, 3 and 4.
  const Row rows[] = {
      {"foo.bar", {3, 7}, {4, 0}},
      {"a.b", {1, 3}, {2, 0}},
      {"  foo  bar  ", {5, 10, 12}, {7, 2, 0}},
      {"x == y", {1, 4, 6}, {5, 2, 0}},
      {"a..b", {1, 3, 4}, {3, 1, 0}},
      {"one\ntwo three", {3, 7, 13}, {8, 4, 0}},  // across the line break: the word before it
      {"f(x)", {1, 3, 4}, {3, 2, 0}},
  };
  for (const Row &r : rows) {
    Doc d(r.text);
    EXPECT_EQ(stops(d, 0, editor::word_right), r.right) << r.text;
    EXPECT_EQ(stops(d, int64_t(r.text.size()), editor::word_left), r.left) << r.text;
  }
}

TEST(Motions, SubwordStops) {
  struct Row {
    std::string text;
    std::vector<int64_t> right, left;
  };
  // A capital run gives its last letter to the word after it, so HTMLParser splits at 4. Unlike in
  // word motion, a lone dot and a line break each have a stop on both sides, as 1, 2 and 2, 3
  // show.
  const Row rows[] = {
      {"fooBarBaz", {3, 6, 9}, {6, 3, 0}},    {"foo_bar", {3, 7}, {4, 0}},
      {"HTMLParser", {4, 10}, {4, 0}},        {"utf8Decode", {3, 4, 10}, {4, 3, 0}},
      {"a.b  c", {1, 2, 3, 6}, {5, 2, 1, 0}}, {"ab\ncd", {2, 3, 5}, {3, 2, 0}},
  };
  for (const Row &r : rows) {
    Doc d(r.text);
    EXPECT_EQ(stops(d, 0, editor::subword_right), r.right) << r.text;
    EXPECT_EQ(stops(d, int64_t(r.text.size()), editor::subword_left), r.left) << r.text;
  }
}

TEST(Motions, CharactersCrossLineBreaksWhole) {
  // Byte offsets: the CRLF covers 2 and 3, e with its combining accent covers 4 to 6, x is at 7
  // and the text ends at 8.
  Doc d("ab\r\ne\xCC\x81x");
  EXPECT_EQ(editor::left_of(d.ed, 4), 2);  // before the carriage return
  EXPECT_EQ(editor::right_of(d.ed, 2), 4);
  EXPECT_EQ(editor::right_of(d.ed, 4), 7);
  EXPECT_EQ(editor::left_of(d.ed, 7), 4);
  EXPECT_EQ(editor::left_of(d.ed, 0), 0);
  EXPECT_EQ(editor::right_of(d.ed, 8), 8);
}

TEST(Motions, CollapseAndExtend) {
  Doc d("0123456789");
  editor::Viewport vp;
  d.ed.selections.assign({sel(2, 7)});
  // Without extending, Left only collapses to the start, and Right to the end; neither moves a
  // further character.
  editor::move(d.ed, Motion::Left, false, vp);
  EXPECT_EQ(sels(d.ed), std::vector<Selection>{sel(2, 2)});
  d.ed.selections.assign({sel(2, 7)});
  editor::move(d.ed, Motion::Right, false, vp);
  EXPECT_EQ(sels(d.ed), std::vector<Selection>{sel(7, 7)});
  d.ed.selections.assign({sel(2, 7)});
  // Extending moves the head from 7 to 6 and leaves the anchor at 2.
  editor::move(d.ed, Motion::Left, true, vp);
  EXPECT_EQ(sels(d.ed), std::vector<Selection>{sel(2, 6)});
  editor::move(d.ed, Motion::Document_End, true, vp);
  EXPECT_EQ(sels(d.ed), std::vector<Selection>{sel(2, 10)});
  editor::move(d.ed, Motion::Document_Start, false, vp);
  EXPECT_EQ(sels(d.ed), std::vector<Selection>{sel(0, 0)});
}

TEST(Motions, LineStartToggles) {
  Doc d("    x\n  \nab");
  editor::Viewport vp;
  struct Row {
    int64_t from, to;
  };
  // The first line has its text at 4: from there the motion goes to 0, and from elsewhere on the
  // line to 4. The blank line spans 6 to 8, and its end stands in for the first nonblank.
  const Row rows[] = {{4, 0}, {0, 4}, {2, 4}, {5, 4}, {6, 8}, {8, 6}, {10, 9}};
  for (const Row &r : rows) {
    d.ed.selections.assign({sel(r.from, r.from)});
    editor::move(d.ed, Motion::Line_Start, false, vp);
    EXPECT_EQ(d.ed.selections[0].head, r.to) << r.from;
  }
  d.ed.selections.assign({sel(1, 1)});
  editor::move(d.ed, Motion::Line_End, false, vp);
  EXPECT_EQ(d.ed.selections[0].head, 5);
}

TEST(Motions, VerticalKeepsTheGoal) {
  Doc d("0123456789ab\n012\n0123456789ab\nxy");
  editor::Viewport vp;
  d.ed.selections.assign({sel(10, 10)});
  editor::move(d.ed, Motion::Down, false, vp);
  EXPECT_EQ(sels(d.ed), std::vector<Selection>{sel(16, 16, 10)});  // end of the short line
  editor::move(d.ed, Motion::Down, false, vp);
  EXPECT_EQ(sels(d.ed), std::vector<Selection>{sel(27, 27, 10)});  // column 10 again
  // The first of these moves already lands on 32, the end of "xy"; the second has no row below and
  // must keep both offset and goal.
  editor::move(d.ed, Motion::Down, false, vp);
  editor::move(d.ed, Motion::Down, false, vp);  // on the last row: to the text length
  EXPECT_EQ(sels(d.ed), std::vector<Selection>{sel(32, 32, 10)});
  editor::move(d.ed, Motion::Up, false, vp);  // the goal survived the jump
  EXPECT_EQ(sels(d.ed), std::vector<Selection>{sel(27, 27, 10)});
  editor::move(d.ed, Motion::Right, false, vp);
  // A horizontal move drops the goal, so the next vertical one takes its column afresh.
  EXPECT_EQ(d.ed.selections[0].goal_column, editor::NO_GOAL);
  d.ed.selections.assign({sel(3, 3)});
  editor::move(d.ed, Motion::Up, false, vp);
  // Up on the first row goes to the start of the text yet still remembers column 3.
  EXPECT_EQ(sels(d.ed), std::vector<Selection>{sel(0, 0, 3)});
}

TEST(Motions, VerticalOverWrappedRowsAndPages) {
  Doc d("hello world again\nnext");
  // At a width of 10 the rows start at 0 ("hello "), 6 ("world "), 12 ("again") and 18 ("next"); a
  // page is two rows.
  editor::Viewport vp{2, base::Visual_Column(10), nullptr, nullptr};
  d.ed.selections.assign({sel(2, 2)});
  editor::move(d.ed, Motion::Down, false, vp);
  EXPECT_EQ(d.ed.selections[0].head, 8);  // row "world ", column 2
  editor::move(d.ed, Motion::Page_Down, false, vp);
  EXPECT_EQ(d.ed.selections[0].head, 20);  // two rows on: "next", column 2
  editor::move(d.ed, Motion::Page_Up, true, vp);
  EXPECT_EQ(sels(d.ed), std::vector<Selection>{sel(20, 8, 2)});
  // Collapsing upwards starts from the smaller end.
  editor::move(d.ed, Motion::Up, false, vp);
  EXPECT_EQ(sels(d.ed), std::vector<Selection>{sel(2, 2, 2)});
}

TEST(Motions, RunsAtAnOffset) {
  Doc d("foo bar..baz\n\n");
  struct Row {
    int64_t at;
    bool words_only, ok;
    int64_t start, end;
  };
  // At a boundary the run after the offset is taken, unless only words count: offset 3 gives the
  // blank at 3 to 4, or else foo. At a line end the run before is used. Between the two dots there
  // is no word, and on the empty line no run, so ok is false and the range is empty at the offset.
  const Row rows[] = {
      {3, true, true, 0, 3},   {3, false, true, 3, 4},     {5, false, true, 4, 7},
      {8, false, true, 7, 9},  {8, true, false, 8, 8},     {12, false, true, 9, 12},
      {12, true, true, 9, 12}, {13, false, false, 13, 13}, {9, true, true, 9, 12},
  };
  for (const Row &r : rows) {
    editor::Run run = editor::run_at(d.ed, r.at, r.words_only);
    EXPECT_EQ(run.ok, r.ok) << r.at;
    EXPECT_EQ(run.start, r.start) << r.at;
    EXPECT_EQ(run.end, r.end) << r.at;
  }
}

TEST(Motions, EmojiIsOneWordGlyph) {
  Doc d("a \xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD b");  // thumbs up with a skin tone
  // The two code points take 4 bytes each, so the glyph spans 2 to 10 and must be crossed in one
  // step.
  EXPECT_EQ(editor::word_right(d.ed, 1), 10);
  EXPECT_EQ(editor::right_of(d.ed, 2), 10);
}

TEST(Motions, HistoryOnlyForRealChanges) {
  Doc d("abc");
  editor::Viewport vp;
  editor::move(d.ed, Motion::Left, false, vp);  // at 0 already
  EXPECT_TRUE(d.ed.cursor_history.empty());
  editor::move(d.ed, Motion::Right, false, vp);
  ASSERT_EQ(d.ed.cursor_history.size(), 1u);
  // The entry holds the selections from before the move.
  EXPECT_EQ(d.ed.cursor_history[0].selections[0], sel(0, 0));
}

TEST(Motions, ManyCursorsMerge) {
  Doc d("ab cd");
  editor::Viewport vp;
  d.ed.selections.assign({sel(0, 0), sel(1, 1), sel(4, 4)});
  d.ed.primary = 1;
  editor::move(d.ed, Motion::Word_Left, false, vp);
  // The cursors at 0 and 1 both land on 0 and become one; the primary was among them, so its index
  // drops from 1 to 0.
  EXPECT_EQ(sels(d.ed), (std::vector<Selection>{sel(0, 0), sel(3, 3)}));
  EXPECT_EQ(d.ed.primary, 0);
}

}
