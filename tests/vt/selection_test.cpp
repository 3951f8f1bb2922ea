// Selecting on the terminal: words that keep paths and URLs whole, double and triple clicks in
// time and place, Shift+click, block selection, dragging past the top into the scrollback, and the
// copied text beside tmux's joined capture of the same screen.
#include "vt/selection.h"

#include "screen_compare.h"
#include "support/eventually.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Factor from milliseconds to the unit select_press takes for its time, so a click at 1200 ms is
// passed as 1'200'000'000.
constexpr int64_t MS = 1'000'000;

// The click history lives in the terminal along with the selection, so a test builds a new Sel for
// each case; otherwise clicks of one case could count towards a double click in the next.
struct Sel {
  std::unique_ptr<vt::Terminal> t = vt::create();
  explicit Sel(std::string_view bytes = {}) { vt::write(*t, bytes); }
  // A click at a cell (its pixel position at the cell's middle, 8 x 16 cells).
  void click(int col, int row, int64_t at_ms) {
    vt::select_press(*t, col, row, at_ms * MS, col * 8 + 4, row * 16 + 8);
    // The release ends the gesture, so two calls make two separate clicks and not one long press.
    vt::select_release(*t, col, row);
  }
  std::string text() const { return vt::selection_text(*t); }
};

TEST(Selection, DoubleClickSelectsAWordAndPathsAndUrlsWhole) {
  struct Case {
    const char *what;
    const char *line;
    int col;
    const char *word;
  };
  // Columns count cells, not bytes. In the wide-character case x is cell 0, the blank cell 1 and
  // the first wide character cells 2 and 3, so column 3 hits its right half.
  const Case cases[] = {
      {"a plain word", "echo hello world", 7, "hello"},
      {"a path with a line and column", "error at /usr/src/main.cpp:12:3 here", 12, "/usr/src/main.cpp:12:3"},
      {"a URL", "see https://example.org/a?b=1&c=2#x now", 10, "https://example.org/a?b=1&c=2#x"},
      {"a word in parentheses leaves them", "call (inner) x", 7, "inner"},
      {"a quoted name leaves the quotes", "say 'name' x", 6, "name"},
      {"a bracket is a word of its own", "call (inner) x", 5, "("},
      {"a wide character's right half", "x \xE6\x97\xA5\xE6\x9C\xAC y", 3, "\xE6\x97\xA5\xE6\x9C\xAC"},
  };
  for (const Case &c : cases) {
    Sel s(c.line);
    s.click(c.col, 0, 1000);
    EXPECT_EQ(s.text(), "") << c.what << ": one click selects nothing";
    s.click(c.col, 0, 1100);
    EXPECT_EQ(s.text(), c.word) << c.what;
  }
}

TEST(Selection, BlanksSelectAsARun) {
  Sel s("a    b");
  s.click(2, 0, 1000);
  s.click(2, 0, 1100);
  int first = -1, last = -1;
  // Both ends are inclusive: a is in column 0 and b in column 5, which leaves the blanks in 1 to
  // 4.
  ASSERT_TRUE(vt::selection_columns(*s.t, 0, first, last));
  EXPECT_EQ(first, 1);
  EXPECT_EQ(last, 4);
}

TEST(Selection, AWordWrappedOverTwoRowsSelectsWhole) {
  // The dashes and the blank fill 76 of the 80 columns, so "/a/l" ends row 0 and "ong/path/name"
  // starts row 1. The click at column 2 of row 1 must look back across the soft wrap.
  Sel s(std::string(75, '-') + " /a/long/path/name " + "\r\n");
  s.click(2, 1, 1000);
  s.click(2, 1, 1100);
  EXPECT_EQ(s.text(), "/a/long/path/name");
}

TEST(Selection, ClicksCountOnlyWithinTimeAndACell) {
  struct Case {
    const char *what;
    int64_t second_ms, third_ms;
    int second_col;
    const char *text;
  };
  // The first click is at 1000 ms, column 6. Gaps of 200 ms count and gaps of 600 ms do not. A
  // click that fails the test starts a new count: in the third case 1600 is a first click, and
  // 1700 makes it a double click on "one".
  const Case cases[] = {
      {"three clicks in time select the line", 1200, 1400, 6, "echo one two"},
      {"a third click late is a single click", 1200, 1800, 6, ""},
      {"a second click late is a single click", 1600, 1700, 6, "one"},
      {"a second click four cells away is a single click", 1200, 1400, 10, "two"},
  };
  for (const Case &c : cases) {
    Sel s("echo one two\r\nnext");
    s.click(6, 0, 1000);
    s.click(c.second_col, 0, c.second_ms);
    s.click(c.second_col, 0, c.third_ms);
    EXPECT_EQ(s.text(), c.text) << c.what;
  }
}

TEST(Selection, ShiftClickExtendsOrSelectsTheCell) {
  Sel s("abcdef\r\nghijkl");
  vt::select_extend(*s.t, 2, 0);
  EXPECT_EQ(s.text(), "c") << "no selection: the clicked cell alone";
  vt::select_extend(*s.t, 1, 1);
  EXPECT_EQ(s.text(), "cdef\ngh") << "the end moves, the start stays";
  vt::select_extend(*s.t, 0, 0);
  EXPECT_EQ(s.text(), "abc") << "an end before the start";
}

TEST(Selection, DraggingSelectsCellsAndAltDragABlock) {
  Sel s("abcdef\r\nghijkl\r\nmnopqr");
  vt::select_press(*s.t, 1, 0, 1000 * MS, 12, 8);
  // Pixel 13 is still in cell 1, which spans pixels 8 to 15.
  vt::select_drag(*s.t, 1, 0, false, 13, 8);
  EXPECT_EQ(s.text(), "") << "no selection before the drag leaves the cell";
  vt::select_drag(*s.t, 3, 2, false, 28, 40);
  EXPECT_EQ(s.text(), "bcdef\nghijkl\nmnop");
  // Same position as the drag before; only the block flag differs, so the mode can change in the
  // middle of a drag.
  vt::select_drag(*s.t, 3, 2, true, 28, 40);
  EXPECT_EQ(s.text(), "bcd\nhij\nnop") << "Alt: the same columns of every row";
  vt::select_release(*s.t, 3, 2);
  vt::select_drag(*s.t, 5, 2, false, 44, 40);
  EXPECT_EQ(s.text(), "bcd\nhij\nnop") << "no drag after the release";
}

TEST(Selection, DraggingAboveTheTopScrollsBackALinePerTick) {
  std::string bytes;
  for (int i = 0; i < 40; i++) bytes += "line " + std::to_string(i) + "\r\n";
  Sel s(bytes);  // the screen shows lines 17 … 39 and an empty row
  ASSERT_EQ(vt::row_text(*s.t, 0), "line 17");
  vt::select_press(*s.t, 3, 2, 1000 * MS, 28, 40);
  vt::select_drag(*s.t, 0, -1, false, 4, -10);
  EXPECT_EQ(s.t->gesture.autoscroll, vt::Autoscroll::Up);
  for (int tick = 0; tick < 3; tick++) vt::select_autoscroll_tick(*s.t, 0, -1, false, 4, -10);
  EXPECT_EQ(vt::viewport_offset(*s.t), 3u);
  EXPECT_EQ(s.text(), "line 14\nline 15\nline 16\nline 17\nline 18\nline");
  vt::select_drag(*s.t, 0, 4, false, 4, 72);
  EXPECT_EQ(s.t->gesture.autoscroll, vt::Autoscroll::None) << "back inside the grid";
  vt::select_release(*s.t, 0, 4);
  EXPECT_EQ(s.text(), "line 18\nline");
  for (int i = 0; i < 3; i++) vt::write(*s.t, "more\r\n");
  EXPECT_EQ(s.text(), "line 18\nline") << "the selection stays on its text while output scrolls";
}

TEST(Selection, SelectAllEndsAtTheLastTextAndNothingCopiesEmpty) {
  Sel s("one\r\ntwo   \r\n\r\n");
  EXPECT_EQ(s.text(), "");
  vt::select_all(*s.t);
  EXPECT_EQ(s.text(), "one\ntwo");
  vt::clear_selection(*s.t);
  EXPECT_EQ(s.text(), "");
}

// The copied screen equals tmux's capture joined at soft wraps (-J), trailing blanks trimmed.
TEST(Selection, CopyOfTheScreenEqualsTmuxsJoinedCapture) {
  std::string bytes = "$ echo " + std::string(100, 'x') + "\r\n";
  bytes += "a b  c     \r\n";
  bytes += std::string(80, '=') + "\r\n";  // full, but ended by a line break: not wrapped
  for (int i = 0; i < 30; i++) bytes += "word" + std::to_string(i) + " ";  // wraps at blanks
  bytes += "\r\n\x1b[31mred\x1b[0m and \xE6\x97\xA5\xE6\x9C\xAC wide\r\n";
  bytes += "\tafter a tab\r\n";
  test_support::Temp_Dir dir;
  const std::string file = dir.write("screen", bytes);
  const std::string done = "orvex-selection-done";
  // Raw mode keeps the tty from altering the bytes on output. The title is set only after cat is
  // done, so seeing it means tmux has parsed the whole screen; the sleep keeps the pane alive for
  // the capture.
  screen_compare::Tmux tmux(
      "selection", "stty raw -echo; cat '" + file + "'; printf '\\033]2;" + done + "\\033\\\\'; exec sleep 600");
  ASSERT_TRUE(test_support::eventually([&] { return tmux.tmux("display -p -t s '#{pane_title}'") == done + "\n"; }));
  std::vector<std::string> lines = screen_compare::lines_of(tmux.tmux("capture-pane -p -J -t s"));
  // With -J tmux keeps trailing blanks, which the copied text does not have.
  for (std::string &l : lines)
    while (!l.empty() && l.back() == ' ') l.pop_back();
  while (!lines.empty() && lines.back().empty()) lines.pop_back();
  std::string theirs;
  for (size_t i = 0; i < lines.size(); i++) theirs += (i ? "\n" : "") + lines[i];

  Sel s(bytes);
  vt::select_all(*s.t);
  EXPECT_EQ(s.text(), theirs);
  // Guards against both sides agreeing on an unjoined line: the command takes 107 cells, so it
  // must wrap at 80.
  EXPECT_NE(theirs.find("$ echo " + std::string(100, 'x') + "\n"), std::string::npos) << "one joined line";
}

}
