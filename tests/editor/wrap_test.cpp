#include "editor/wrap.h"

#include "editor/columns.h"
#include "fixture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using base::Line;
using base::Visual_Column;
using editor::Visual_Position;
using editor_test::Doc;

namespace {

std::vector<int64_t> rows_of(editor::Editor &ed, int64_t line, int64_t width) {
  editor::Row_Starts r = editor::wrap_line(ed, Line(line), Visual_Column(width));
  std::vector<int64_t> out;
  for (size_t i = 0; i < r.size(); i++) out.push_back(r[i]);
  return out;
}

TEST(Wrap, RowStarts) {
  struct Row {
    const char *what;
    std::string line;
    int64_t width;
    std::vector<int64_t> rows;
  };
  const Row rows[] = {
      {"words move down whole", "hello world again", 10, {0, 6, 12}},
      {"a word longer than the row is cut", "abcdefghij", 4, {0, 4, 8}},
      {"blanks stay on the row", "ab          c", 5, {0, 12}},
      {"each wide character a row at width 1", "\xE4\xB8\x80\xE4\xB8\x81\xE4\xB8\x82", 1, {0, 3, 6}},
      {"East Asian text breaks before the first that does not fit", "\xE4\xB8\x80\xE4\xB8\x81\xE4\xB8\x82", 5, {0, 6}},
      {"a no-break space is no break opportunity",
       "ab\xC2\xA0"
       "cd",
       10,
       {0, 4}},
      {"an ideographic space is no break opportunity", "abcd\xE3\x80\x80xy", 6, {0, 7}},
      {"a tab breaks like a space", "ab\tcd", 5, {0, 3}},
      {"no wrap column", "hello world again", 0, {0}},
      {"empty line", "", 10, {0}},
      {"exact fit", "abcd", 4, {0}},
  };
  for (const Row &r : rows) {
    Doc d(r.line);
    EXPECT_EQ(rows_of(d.ed, 0, r.width), r.rows) << r.what;
  }
}

TEST(Wrap, RowsStartAtTheLine) {
  Doc d("x\nhello world again\n");
  EXPECT_EQ(rows_of(d.ed, 1, 10), (std::vector<int64_t>{2, 8, 14}));
}

TEST(Wrap, OffsetsAndVisualPositions) {
  Doc d("abcdefghij\nxy");
  EXPECT_EQ(editor::offset_to_visual(d.ed, 4, Visual_Column(4)), (Visual_Position{Line(0), 1, Visual_Column(0)}));
  EXPECT_EQ(editor::offset_to_visual(d.ed, 10, Visual_Column(4)), (Visual_Position{Line(0), 2, Visual_Column(2)}));
  EXPECT_EQ(editor::offset_to_visual(d.ed, 12, Visual_Column(4)), (Visual_Position{Line(1), 0, Visual_Column(1)}));
  EXPECT_EQ(editor::visual_to_offset(d.ed, Line(0), 0, Visual_Column(9), Visual_Column(4)), 3);  // stays on row 0
  // The last row reaches the end.
  EXPECT_EQ(editor::visual_to_offset(d.ed, Line(0), 2, Visual_Column(9), Visual_Column(4)), 10);
  EXPECT_EQ(editor::visual_to_offset(d.ed, Line(0), 7, Visual_Column(1), Visual_Column(4)), 9);   // row clamped
  EXPECT_EQ(editor::visual_to_offset(d.ed, Line(9), 0, Visual_Column(1), Visual_Column(4)), 12);  // line clamped
  // Without wrapping: one row, the plain visual column.
  EXPECT_EQ(editor::offset_to_visual(d.ed, 7, Visual_Column(0)), (Visual_Position{Line(0), 0, Visual_Column(7)}));
  EXPECT_EQ(editor::visual_to_offset(d.ed, Line(0), 3, Visual_Column(5), Visual_Column(0)), 5);
}

TEST(Wrap, TabStopsRestartOnEachRow) {
  editor::Doc_Settings s;
  s.tab_size = 4;
  Doc d("abcdef\tx", s);  // rows "abcdef\t" (width 8 with the tab) and "x" at width 6
  EXPECT_EQ(rows_of(d.ed, 0, 6), (std::vector<int64_t>{0, 7}));
  EXPECT_EQ(editor::offset_to_visual(d.ed, 7, Visual_Column(6)), (Visual_Position{Line(0), 1, Visual_Column(0)}));
  Doc e("ab cdef\tx", s);  // "ab " then "cdef\t" where the tab starts a new stop at row column 4
  EXPECT_EQ(rows_of(e.ed, 0, 5), (std::vector<int64_t>{0, 3, 8}));
  EXPECT_EQ(editor::offset_to_visual(e.ed, 8, Visual_Column(5)), (Visual_Position{Line(0), 2, Visual_Column(0)}));
  EXPECT_EQ(editor::offset_to_visual(e.ed, 7, Visual_Column(5)), (Visual_Position{Line(0), 1, Visual_Column(4)}));
}

// A fold that hides lines 5 to 9 under line 4.
editor::Hidden_Lines fold_5_to_9(void *, int64_t line) {
  if (line >= 5 && line <= 9)
    return {true, 4, 9};
  return {};
}

TEST(Wrap, SteppingRowsOverFolds) {
  std::string text;
  for (int i = 0; i < 12; i++) text += "line " + std::to_string(i) + " with words\n";
  Doc d(text);
  editor::Viewport vp{1, Visual_Column(10), fold_5_to_9, nullptr};
  editor::Row_Step down = editor::step_visual_rows(d.ed, Line(4), 1, 1, vp);  // from the last row of line 4
  EXPECT_EQ(down.stepped, 1);
  EXPECT_EQ(down.line, Line(10));
  EXPECT_EQ(down.row, 0);
  editor::Row_Step up = editor::step_visual_rows(d.ed, Line(10), 0, -1, vp);
  EXPECT_EQ(up.stepped, 1);
  EXPECT_EQ(up.line, Line(4));
  EXPECT_EQ(up.row, 1);  // "line 4 " and "with words"
  editor::Row_Step within = editor::step_visual_rows(d.ed, Line(4), 0, 1, vp);
  EXPECT_EQ(within.line, Line(4));
  EXPECT_EQ(within.row, 1);
}

TEST(Wrap, SteppingStopsAtTheEnds) {
  Doc d("aa\nbb\ncc\ndd\nee");
  editor::Viewport vp;
  EXPECT_EQ(editor::step_visual_rows(d.ed, Line(0), 0, -1, vp).stepped, 0);
  EXPECT_EQ(editor::step_visual_rows(d.ed, Line(4), 0, 1, vp).stepped, 0);
  editor::Row_Step s = editor::step_visual_rows(d.ed, Line(1), 0, 10, vp);
  EXPECT_EQ(s.stepped, 3);
  EXPECT_EQ(s.line, Line(4));
  EXPECT_EQ(editor::step_visual_rows(d.ed, Line(2), 0, 0, vp).stepped, 0);
}

class LongWrap : public ::testing::Test {
 protected:
  // Line 1: 70,000 bytes of five-letter words and spaces.
  static std::string long_line() {
    std::string s;
    while (s.size() < 70000) s += "abcd ";
    return s;
  }
  Doc d{"head\n" + long_line() + "\ntail"};
  bool cached(int64_t line) { return d.ed.wraps.lines.count(line) == 1; }
};

TEST_F(LongWrap, CachedRowsFollowEdits) {
  std::vector<int64_t> rows = rows_of(d.ed, 1, 80);
  ASSERT_TRUE(cached(1));
  EXPECT_EQ(rows[1], 5 + 80);  // sixteen words of five bytes fill a row of 80 exactly
  EXPECT_FALSE(cached(0));     // short lines are wrapped on each request
  rows_of(d.ed, 0, 80);
  EXPECT_FALSE(cached(0));

  // An edit elsewhere shifts and renumbers the rows.
  d.replace(0, 0, "new\n");
  ASSERT_TRUE(cached(2));
  EXPECT_EQ(d.ed.wraps.lines.at(2)[1], 4 + 5 + 80);
  EXPECT_EQ(rows_of(d.ed, 2, 80), [&] {
    std::vector<int64_t> r;
    for (int64_t x : rows) r.push_back(x + 4);
    return r;
  }());
  // Editing the line keeps its rows for a repair at the next request, which wraps again only
  // from the row before the edit until the rows meet the old ones again.
  d.replace(20, 21, "");
  EXPECT_TRUE(cached(2));
  EXPECT_EQ(d.ed.wraps.repairs.count(2), 1u);
  std::vector<int64_t> repaired = rows_of(d.ed, 2, 80);
  EXPECT_EQ(d.ed.wraps.repairs.count(2), 0u);
  {
    editor::Editor fresh;
    editor::editor_init(fresh, {d.buffer, d.ed.settings});
    std::vector<int64_t> built;
    editor::wrap_into(fresh, base::Line(2), base::Visual_Column(80), built);
    EXPECT_EQ(repaired, built);
    editor::editor_destroy(fresh);
  }
  EXPECT_TRUE(cached(2));
  // A different wrap column or tab size drops them all.
  rows_of(d.ed, 2, 60);
  EXPECT_EQ(d.ed.wraps.width.value, 60);
  d.ed.settings.tab_size = 2;
  rows_of(d.ed, 2, 60);
  EXPECT_EQ(d.ed.wraps.tab_size, 2);
  EXPECT_EQ(d.ed.wraps.lines.size(), 1u);
}

// A line break typed into a long line keeps its rows before the break, and the next request
// wraps only the rest: to the rows of the line wrapped afresh.
TEST_F(LongWrap, BreakingTheLineKeepsTheRowsBeforeTheBreak) {
  const int64_t l1 = 5;
  const int64_t offsets[] = {70000, 35002, 69000};
  for (int64_t at : offsets) {
    Doc w{"head\n" + long_line() + "\ntail"};
    rows_of(w.ed, 1, 80);
    const int64_t row = w.ed.wraps.lines.at(1)[100];
    w.replace(l1 + at, l1 + at, "\n");
    ASSERT_EQ(w.ed.wraps.lines.count(1), 1u) << at;
    EXPECT_EQ(w.ed.wraps.lines.at(1)[100], row) << at;
    std::vector<int64_t> repaired = rows_of(w.ed, 1, 80);
    editor::Editor fresh;
    editor::editor_init(fresh, {w.buffer, w.ed.settings});
    std::vector<int64_t> built;
    editor::wrap_into(fresh, base::Line(1), base::Visual_Column(80), built);
    EXPECT_EQ(repaired, built) << at;
    editor::editor_destroy(fresh);
  }
}

}
