#include "editor/selection.h"

#include "editor/motions.h"
#include "fixture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using editor::Selection;
using editor_test::Doc;
using editor_test::sel;
using editor_test::sels;

namespace {

int64_t at(Doc &d, int64_t line, int64_t column) { return text::line_start(d.buffer->root, line) + column; }

TEST(Selection, RangesSnapToClusters) {
  Doc d(
      "ae\xCC\x81"
      "b\r\nc");
  editor::select_range(d.ed, 2, 5);  // inside e + U+0301, and between the carriage return and line feed
  EXPECT_EQ(sels(d.ed), std::vector<Selection>{sel(1, 5)});
  editor::select_range(d.ed, 6, 3);
  EXPECT_EQ(sels(d.ed), std::vector<Selection>{sel(5, 1)});
  d.ed.selections.assign({sel(0, 0), sel(7, 7)});
  d.ed.primary = 1;
  editor::extend_to(d.ed, 2);
  EXPECT_EQ(sels(d.ed), std::vector<Selection>{sel(7, 1)});
  editor::select_all(d.ed);
  EXPECT_EQ(sels(d.ed), std::vector<Selection>{sel(0, 8)});
}

TEST(Selection, KeepOnlyThePrimary) {
  Doc d("0123456789");
  d.ed.selections.assign({sel(0, 2), sel(4, 6, 3), sel(8, 8)});
  d.ed.primary = 1;
  editor::keep_primary(d.ed);
  EXPECT_EQ(sels(d.ed), std::vector<Selection>{sel(4, 6, 3)});
  editor::keep_primary(d.ed);  // a second use drops the selection
  EXPECT_EQ(sels(d.ed), std::vector<Selection>{sel(6, 6)});
}

TEST(Selection, WordsBetweenTwoPoints) {
  Doc d("alpha beta   gamma");
  editor::select_words_between(d.ed, 7, 7);
  EXPECT_EQ(sels(d.ed), std::vector<Selection>{sel(6, 10)});
  editor::select_words_between(d.ed, 11, 11);  // a blank run
  EXPECT_EQ(sels(d.ed), std::vector<Selection>{sel(10, 13)});
  editor::select_words_between(d.ed, 15, 2);  // dragged back into an earlier word
  EXPECT_EQ(sels(d.ed), std::vector<Selection>{sel(18, 0)});
  editor::select_words_between(d.ed, 2, 200);
  EXPECT_EQ(sels(d.ed), std::vector<Selection>{sel(0, 18)});
  Doc empty("");
  editor::select_words_between(empty.ed, 0, 0);
  EXPECT_EQ(sels(empty.ed), std::vector<Selection>{sel(0, 0)});
}

TEST(Selection, LinesBetweenTwoPoints) {
  Doc d("l0\nl1\nl2\nl3\nl4\nl5\nl6");
  editor::select_lines_between(d.ed, at(d, 5, 1), at(d, 2, 1));
  EXPECT_EQ(sels(d.ed), std::vector<Selection>{sel(at(d, 6, 0), at(d, 2, 0))});
  editor::select_lines_between(d.ed, at(d, 6, 1), at(d, 6, 1));  // the last line: to the text end
  EXPECT_EQ(sels(d.ed), std::vector<Selection>{sel(at(d, 6, 0), 20)});
  editor::select_lines_between(d.ed, at(d, 1, 0), at(d, 3, 2));
  EXPECT_EQ(sels(d.ed), std::vector<Selection>{sel(3, 12)});
}

TEST(Selection, ExpandLineSelection) {
  Doc d("aa\nbb\ncc\n");
  d.ed.selections.assign({sel(1, 1)});
  editor::select_line(d.ed);
  EXPECT_EQ(sels(d.ed), std::vector<Selection>{sel(0, 3)});
  editor::select_line(d.ed);
  EXPECT_EQ(sels(d.ed), std::vector<Selection>{sel(0, 6)});
  editor::select_line(d.ed);
  editor::select_line(d.ed);
  editor::select_line(d.ed);  // at the end nothing more to take
  EXPECT_EQ(sels(d.ed), std::vector<Selection>{sel(0, 9)});
  d.ed.selections.assign({sel(4, 7)});  // from inside line 1 to inside line 2
  editor::select_line(d.ed);
  EXPECT_EQ(sels(d.ed), std::vector<Selection>{sel(3, 9)});
}

TEST(Selection, AddAndRemoveCursorsByClick) {
  Doc d("0123456789");
  editor::add_cursor(d.ed, 0);  // on the only cursor: nothing
  EXPECT_EQ(sels(d.ed), std::vector<Selection>{sel(0, 0)});
  EXPECT_TRUE(d.ed.cursor_history.empty());
  editor::add_cursor(d.ed, 5);
  EXPECT_EQ(sels(d.ed), (std::vector<Selection>{sel(0, 0), sel(5, 5)}));
  EXPECT_EQ(d.ed.primary, 1);
  d.ed.selections.assign({sel(0, 2), sel(4, 6), sel(8, 8)});
  d.ed.primary = 2;
  editor::add_cursor(d.ed, 5);  // inside one of several: removed, the primary index follows
  EXPECT_EQ(sels(d.ed), (std::vector<Selection>{sel(0, 2), sel(8, 8)}));
  EXPECT_EQ(d.ed.primary, 1);
  editor::add_cursor(d.ed, 8);  // the primary itself: the last remaining becomes primary
  EXPECT_EQ(sels(d.ed), std::vector<Selection>{sel(0, 2)});
  EXPECT_EQ(d.ed.primary, 0);
}

TEST(Selection, CursorsAboveAndBelow) {
  std::string text;
  for (int i = 0; i < 11; i++) text += "line number " + std::to_string(i) + "\n";
  text.pop_back();
  Doc d(text);
  editor::Viewport vp;
  d.ed.selections.assign(
      {sel(at(d, 1, 3), at(d, 1, 3)), sel(at(d, 5, 7), at(d, 5, 7)), sel(at(d, 10, 2), at(d, 10, 2))});
  d.ed.primary = 1;
  editor::add_cursor_vertical(d.ed, +1, vp);
  EXPECT_EQ(sels(d.ed), (std::vector<Selection>{sel(at(d, 1, 3), at(d, 1, 3), 3), sel(at(d, 2, 3), at(d, 2, 3), 3),
                                                sel(at(d, 5, 7), at(d, 5, 7), 7), sel(at(d, 6, 7), at(d, 6, 7), 7),
                                                sel(at(d, 10, 2), at(d, 10, 2), 2)}));
  EXPECT_EQ(d.ed.primary, 3);
  editor::add_cursor_vertical(d.ed, -1, vp);  // those above lines 2 and 6 merge with existing ones
  EXPECT_EQ(d.ed.selections.size(), 8u);
  EXPECT_EQ(d.ed.selections[0], sel(at(d, 0, 3), at(d, 0, 3), 3));
}

TEST(Selection, CursorsAtLineEnds) {
  Doc d("aa\nbbb\nc\ndd");
  d.ed.selections.assign({sel(1, 5), sel(7, 9)});  // lines 0-1, then line 2 (ending at line 3's start)
  editor::cursors_at_line_ends(d.ed);
  EXPECT_EQ(sels(d.ed), (std::vector<Selection>{sel(2, 2), sel(6, 6), sel(8, 8)}));
  EXPECT_EQ(d.ed.primary, 2);
}

TEST(Selection, BoxSelection) {
  Doc d("head\n" + std::string(20, 'a') + "\n" + "bbb\n" + std::string(20, 'c') + "\n" + "dddddddd\ntail");
  // Lines 1 to 4 hold 20, 3, 20 and 8 columns; the primary is on the line where the drag is.
  editor::column_select(d.ed, base::Line(1), base::Visual_Column(10), base::Line(4), base::Visual_Column(4));
  EXPECT_EQ(sels(d.ed), (std::vector<Selection>{sel(at(d, 1, 10), at(d, 1, 4), 4), sel(at(d, 2, 3), at(d, 2, 3), 4),
                                                sel(at(d, 3, 10), at(d, 3, 4), 4), sel(at(d, 4, 8), at(d, 4, 4), 4)}));
  EXPECT_EQ(d.ed.primary, 3);
  editor::column_select(d.ed, base::Line(-5), base::Visual_Column(1), base::Line(99),
                        base::Visual_Column(2));  // lines clamped
  EXPECT_EQ(d.ed.selections.size(), 6u);
  EXPECT_EQ(d.ed.primary, 5);
}

TEST(Selection, BoxSelectionOverTabsAndWideCharacters) {
  editor::Doc_Settings s;
  s.tab_size = 4;
  Doc d("a\tb\n\xE4\xB8\x80\xE4\xB8\x81x", s);
  editor::column_select(d.ed, base::Line(0), base::Visual_Column(2), base::Line(1), base::Visual_Column(3));
  // Column 2 lies inside the tab (1..4): nearer its start; column 3 nearer its end. On line 1
  // column 2 is the edge between the wide characters, column 3 inside the second: a tie, its start.
  EXPECT_EQ(sels(d.ed), (std::vector<Selection>{sel(1, 2, 3), sel(at(d, 1, 3), at(d, 1, 3), 3)}));
}

TEST(Selection, CursorUndo) {
  Doc d("abc def");
  editor::Viewport vp;
  editor::move(d.ed, editor::Motion::Word_Right, false, vp);
  editor::move(d.ed, editor::Motion::Word_Right, true, vp);
  EXPECT_EQ(sels(d.ed), std::vector<Selection>{sel(3, 7)});
  d.ed.auto_closed.push_back(1);
  editor::undo_cursor(d.ed);
  EXPECT_EQ(sels(d.ed), std::vector<Selection>{sel(3, 3)});
  EXPECT_TRUE(d.ed.auto_closed.empty());
  editor::undo_cursor(d.ed);
  EXPECT_EQ(sels(d.ed), std::vector<Selection>{sel(0, 0)});
  uint64_t v = d.ed.version;
  editor::undo_cursor(d.ed);  // exhausted
  EXPECT_EQ(d.ed.version, v);
  EXPECT_EQ(sels(d.ed), std::vector<Selection>{sel(0, 0)});
}

editor::Hidden_Lines fold_2_to_3(void *, int64_t line) {
  if (line == 2 || line == 3)
    return {true, 1, 3};
  return {};
}

TEST(Selection, OutOfFolds) {
  Doc d("l0\nl1\nl2\nl3\nl4");
  d.ed.selections.assign({sel(at(d, 2, 1), at(d, 2, 1)), sel(at(d, 0, 0), at(d, 3, 2)), sel(at(d, 4, 1), at(d, 4, 1))});
  editor::Viewport none;
  editor::move_out_of_hidden(d.ed, none);
  EXPECT_EQ(d.ed.selections.size(), 3u);
  editor::Viewport vp{1, base::Visual_Column(0), fold_2_to_3, nullptr};
  editor::move_out_of_hidden(d.ed, vp);
  // The cursor moves whole to the end of line 1 and merges into the selection, which keeps its anchor.
  EXPECT_EQ(sels(d.ed), (std::vector<Selection>{sel(0, 5), sel(at(d, 4, 1), at(d, 4, 1))}));
}

TEST(Selection, SetSelectionsKeepsGoalsAndClampsPrimary) {
  Doc d("0123456789");
  std::vector<Selection> list = {sel(5, 6, 2), sel(1, 1, 9)};
  editor::set_selections(d.ed, list, 7);
  EXPECT_EQ(sels(d.ed), (std::vector<Selection>{sel(1, 1, 9), sel(5, 6, 2)}));
  EXPECT_EQ(d.ed.primary, 0);  // index 1 before sorting
}

}
