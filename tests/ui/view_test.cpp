// The view state and the frame's steps before painting, without a window: folds and hidden lines,
// scrolling and its limit, columns with inlay hints, geometry, row layout, revealing the caret,
// the wheel with its axis lock and elastic edge, and the mouse.
#include "ui/view.h"

#include "editor/columns.h"
#include "editor/selection.h"
#include "text/buffer.h"
#include "ui/rtl.h"
#include "syntax/captures.h"
#include "theme/theme.h"
#include "ui/look_tables.h"
#include "ui/paint.h"
#include "ui/view_frame.h"
#include "view_fixture.h"

#include <gtest/gtest.h>
#include <imgui.h>

#include <cmath>
#include <string>

namespace {

struct View_Test : view_fixture::View_Fixture {
  void open(const std::string &text) { open_view(text, 100, 800, 200); }
  void open_lines(int n) {
    std::string text;
    for (int i = 0; i < n; i++) text += "line " + std::to_string(i) + (i + 1 < n ? "\n" : "");
    open(text);
  }
  int64_t start_of(int64_t line) { return editor::line_start(ed, line); }
  int64_t end_of(int64_t line) { return editor::content_end(ed, line); }
  // The pointer inside the view over a column of a line (rows of 20 points).
  ui::Mouse_Input at(int64_t line, int64_t col) {
    ui::Mouse_Input m;
    m.x = ui::column_x(view, double(col)) + 1;
    m.y = float(line - view.scroll.line) * 20 + 5;
    m.inside = true;
    return m;
  }
  struct Scroll_Case {
    const char *what;
    ui::Scroll from;
    float pixels;
    ui::Scroll want;
  };
  // Each case scrolls from its position by its pixels; scrolling also drops the filler rows
  // shown above the first line.
  void expect_scrolls(std::initializer_list<Scroll_Case> cases) {
    for (const Scroll_Case &c : cases) {
      view.scroll = c.from;
      view.fillers_above = 2;
      ui::scroll_by(view, c.pixels);
      EXPECT_EQ(view.scroll, c.want) << c.what;
      EXPECT_EQ(view.fillers_above, 0) << c.what;
    }
  }
  // Lays out the rows from the scroll position, as the frame does.
  void layout() { ui::view_layout(view, 1); }
};

TEST_F(View_Test, FoldAtTakesTheInnermostRegionOnce) {
  open_lines(30);
  syntax::Syntax syn{};
  syn.folds = {{5, 20}, {10, 12}, {10, 11}, {25, 28}};
  view.syntax = &syn;
  // Nested regions 5-20 and 10-12 (and 10-11 listed later with the same first line): the later
  // of the innermost ones wins.
  ASSERT_TRUE(ui::fold_at(view, 10));
  ASSERT_EQ(view.folds.size(), 1u);
  EXPECT_EQ(view.folds[0].start, start_of(10));
  EXPECT_EQ(view.folds[0].end, end_of(11));
  EXPECT_FALSE(ui::fold_at(view, 11)) << "the region is folded already";
  EXPECT_FALSE(ui::fold_at(view, 2)) << "no region holds line 2";
  EXPECT_TRUE(ui::fold_at(view, 6));
  EXPECT_EQ(view.folds[1].start, start_of(5));
  // Unfolding removes the first fold whose lines hold the line, keeping the order of the rest.
  EXPECT_TRUE(ui::fold_at(view, 26));
  ui::unfold_at(view, 11);
  ASSERT_EQ(view.folds.size(), 2u);
  EXPECT_EQ(view.folds[0].start, start_of(5));
  EXPECT_EQ(view.folds[1].start, start_of(25));
  view.syntax = nullptr;
  EXPECT_FALSE(ui::fold_at(view, 26)) << "without a syntax state nothing folds";
}

TEST_F(View_Test, HiddenByAndHiddenSpan) {
  open_lines(20);
  view.folds = {{start_of(4) + 2, end_of(9)}};
  for (int64_t line : {0, 3, 4, 10, 19, 20}) EXPECT_FALSE(ui::hidden_by(view, line).hidden) << line;
  for (int64_t line = 5; line <= 9; line++) {
    editor::Hidden_Lines h = ui::hidden_by(view, line);
    EXPECT_TRUE(h.hidden) << line;
    EXPECT_EQ(h.first, 4);
    EXPECT_EQ(h.last, 9);
  }
  editor::Hidden_Lines s = ui::hidden_span(view, 7);
  EXPECT_EQ(s.first, 4);
  EXPECT_EQ(s.last, 9);
  // A fold that starts on line 9 (inside the first) continues the run down to line 12; one whose
  // head is line 4 itself hidden by an outer fold from line 2 widens it up.
  view.folds.push_back({end_of(9), end_of(12)});
  view.folds.push_back({end_of(2), end_of(4)});
  s = ui::hidden_span(view, 6);
  EXPECT_EQ(s.first, 2);
  EXPECT_EQ(s.last, 12);
}

TEST_F(View_Test, ScrollByStopsAtBothEnds) {
  open_lines(50);
  view.wrap_column = 0;
  expect_scrolls({
      {"far up stops at the top", {10, 0, 5}, -1e6f, {0, 0, 0}},
      {"far down stops on the last line", {10, 0, 5}, 1e6f, {49, 0, 0}},
      {"a part of a row", {3, 0, 0}, 15, {3, 0, 15}},
      {"a row and a half down", {3, 0, 10}, 30, {5, 0, 0}},
      {"back over a row boundary", {3, 0, 10}, -15, {2, 0, 15}},
  });
  // Over a fold: the hidden lines are stepped over both ways.
  view.folds = {{end_of(4), end_of(9)}};
  view.scroll = {4, 0, 0};
  ui::scroll_by(view, 20);
  EXPECT_EQ(view.scroll, (ui::Scroll{10, 0, 0}));
  ui::scroll_by(view, -20);
  EXPECT_EQ(view.scroll, (ui::Scroll{4, 0, 0}));
}

TEST_F(View_Test, ScrollByStepsWrappedRows) {
  open(std::string(45, 'a') + "\n" + std::string(5, 'b') + "\n" + std::string(25, 'c'));
  view.wrap_column = 20;  // line 0 has three rows, line 1 one, line 2 two
  expect_scrolls({
      {"up from a line start into the last row of a wrapped line", {1, 0, 0}, -20, {0, 2, 0}},
      {"up across two wrapped rows, into the first", {0, 2, 0}, -25, {0, 0, 15}},
      {"up past the first row stops at the top", {0, 2, 0}, -45, {0, 0, 0}},
      {"down inside a wrapped line", {0, 0, 15}, 10, {0, 1, 5}},
      {"down from the last wrapped row to the next line", {0, 2, 10}, 10, {1, 0, 0}},
      {"down to the last row of the last line", {1, 0, 0}, 40, {2, 1, 0}},
  });
}

TEST_F(View_Test, MaxScrollPutsTheLastRowAtTheBottom) {
  open_lines(100);
  view.text_h = 200;
  EXPECT_EQ(ui::max_scroll(view), (ui::Scroll{90, 0, 0}));
  view.text_h = 210;
  EXPECT_EQ(ui::max_scroll(view), (ui::Scroll{89, 0, 10}));
  // A fold hides 20 lines of the last screen.
  view.folds = {{end_of(79), end_of(99)}};
  EXPECT_EQ(ui::max_scroll(view).line, 69);
  close_view();
  open_lines(5);
  EXPECT_EQ(ui::max_scroll(view), (ui::Scroll{0, 0, 0})) << "a document shorter than the view";
}

TEST_F(View_Test, InlayHintsShiftColumnsAndMapBack) {
  open("abcdefgh\nxyz");
  std::vector<ui::Inlay_Item> hints = {{3, "12345", true, true}};
  view.inlays = hints;
  layout();
  ASSERT_GE(view.rows.size(), 1u);
  const ui::View_Row row = view.rows[0];
  struct Case {
    int64_t offset, col;
  } cols[] = {{0, 0}, {2, 2}, {3, 3}, {4, 11}, {8, 15}};
  for (const Case &c : cols) EXPECT_EQ(ui::row_col(view, row, c.offset), c.col) << c.offset;
  struct Back {
    int64_t display, right, want;
  } back[] = {{2, 0, 2}, {3, 0, 3}, {5, 0, 3}, {5, 1, 4}, {9, 0, 3}, {10, 0, 3}, {11, 0, 4}, {15, 0, 8}};
  for (const Back &b : back)
    EXPECT_EQ(ui::text_column(view, 0, 8, b.display, b.right), b.want) << b.display << " right " << b.right;
  // A click on the hint's cells lands on its anchor; one after it on the text after.
  EXPECT_EQ(ui::hit_test(view, ui::column_x(view, 6), 5).offset, 3);
  EXPECT_EQ(ui::hit_test(view, ui::column_x(view, 12), 5).offset, 5);
}

TEST_F(View_Test, GeometryGutterWrapAndScrollbars) {
  struct Case {
    const char *what;
    int lines;
    float w;
    bool wrap, embedded;
    float gutter;
    int64_t wrap_column;
    bool vbar;
  } cases[] = {
      {"9 lines reserve three digits", 9, 800, false, false, 10 * 3 + 42, 0, true},
      {"12,345 lines reserve five", 12345, 800, false, false, 10 * 5 + 42, 0, true},
      {"wrap at the text width", 9, 800, true, false, 72, (800 - 14 - 72 - 12) / 10, true},
      {"a narrow view still wraps at 20", 9, 200, true, false, 72, 20, true},
      {"42 pixels or less: no scrollbar", 9, 42, false, false, 72, 0, false},
      {"embedded: no scrollbar, no wrap", 9, 800, true, true, 72, 0, false},
  };
  for (const Case &c : cases) {
    close_view();
    open_lines(c.lines);
    view.size = 16;  // no font: the cell width falls back to 0.6 of the size
    ed.settings.word_wrap = c.wrap;
    view.embedded = c.embedded;
    ui::Frame_Geometry g = ui::view_geometry(view, 10, 20, c.w, 300, 1, 1);
    EXPECT_FLOAT_EQ(view.cell_width, 10) << c.what;
    EXPECT_FLOAT_EQ(view.gutter_width, c.gutter) << c.what;
    EXPECT_EQ(view.wrap_column, c.wrap_column) << c.what;
    EXPECT_EQ(g.vertical_bar, c.vbar) << c.what;
    EXPECT_FLOAT_EQ(view.text_x, 10 + c.gutter) << c.what;
    EXPECT_FLOAT_EQ(view.text_w, (c.vbar ? c.w - 14 : c.w) - c.gutter) << c.what;
  }
  // A line wider than the text area brings the horizontal scrollbar, which takes 14 pixels.
  view.embedded = false;
  ed.settings.word_wrap = false;
  view.widest_column = 500;
  ui::Frame_Geometry g = ui::view_geometry(view, 0, 0, 800, 300, 1, 1);
  EXPECT_TRUE(g.horizontal_bar);
  EXPECT_FLOAT_EQ(view.text_h, 286);
  // A caret change restarts the blink and asks for a reveal.
  view.reveal = false;
  editor::select_range(ed, 3, 3);
  ui::view_geometry(view, 0, 0, 800, 300, 1, 777);
  EXPECT_EQ(view.blink_epoch, 777);
  EXPECT_TRUE(view.reveal);
}

TEST_F(View_Test, LayoutRowsWrapFoldsAndLongLines) {
  open(std::string(45, 'a') + "\nshort\r\nnext\n" + std::string(200000, 'z') + "\nend");
  view.wrap_column = 20;
  layout();
  ASSERT_GE(view.rows.size(), 5u);
  EXPECT_EQ(view.rows[0].start, 0);
  EXPECT_EQ(view.rows[0].end, 20);
  EXPECT_TRUE(view.rows[0].first);
  EXPECT_FALSE(view.rows[1].first);
  EXPECT_EQ(view.rows[2].end, 45);
  EXPECT_EQ(view.rows[3].line, 1);
  EXPECT_EQ(view.rows[3].end, end_of(1)) << "a row ends before the line break";
  EXPECT_FLOAT_EQ(view.rows[3].y, 60);
  // Lines joined by "\r\n" give one shown range.
  std::vector<ui::Byte_Range> shown = ui::shown_ranges(view);
  EXPECT_EQ(shown[0].start, 0);
  EXPECT_GE(shown[0].end, end_of(2));
  // Without wrapping, a line of 200,000 bytes draws only the visible columns and 64 either side.
  view.wrap_column = 0;
  view.scroll = {3, 0, 0};
  view.scroll_x = 100000;
  layout();
  const ui::View_Row &big = view.rows[0];
  EXPECT_EQ(big.start, start_of(3));
  EXPECT_EQ(big.end, end_of(3));
  EXPECT_EQ(big.lo - big.start, 10000 - 64);
  EXPECT_EQ(big.hi - big.start, 10000 + 80 + 64);
  // A line after a fold starts a new shown range.
  view.scroll = {0, 0, 0};
  view.scroll_x = 0;
  view.folds = {{end_of(0), end_of(2)}};
  layout();
  EXPECT_EQ(view.rows[1].line, 3);
  shown = ui::shown_ranges(view);
  ASSERT_GE(shown.size(), 2u);
  EXPECT_EQ(shown[0].end, end_of(0));
  EXPECT_EQ(shown[1].start, start_of(3));
}

TEST_F(View_Test, OffsetPositionsAtWrapBoundariesAndLineEnds) {
  open(std::string(30, 'a') + "\nb");
  view.wrap_column = 20;
  layout();
  ui::Point_Answer at_wrap = ui::view_offset_pos(view, 20);
  ASSERT_TRUE(at_wrap.ok);
  EXPECT_FLOAT_EQ(at_wrap.y, 20) << "a caret at a wrap boundary starts the next row";
  EXPECT_FLOAT_EQ(at_wrap.x, ui::column_x(view, 0));
  ui::Point_Answer at_end = ui::view_offset_pos(view, 30);
  ASSERT_TRUE(at_end.ok);
  EXPECT_FLOAT_EQ(at_end.y, 20);
  EXPECT_FLOAT_EQ(at_end.x, ui::column_x(view, 10));
  // A point: the cell under it, its nearer edge by half a cell.
  EXPECT_EQ(ui::view_offset_at(view, ui::column_x(view, 3) + 2, 5).offset, 3);
  EXPECT_EQ(ui::view_offset_at(view, ui::column_x(view, 3) + 8, 25).offset, 23);
  EXPECT_FALSE(ui::view_offset_at(view, 50, 5).ok) << "the gutter is outside the text area";
}

TEST_F(View_Test, SelectionsInView) {
  open_lines(40);
  view.scroll = {10, 0, 0};
  layout();
  std::vector<editor::Selection> sels = {{start_of(2), start_of(2)},
                                         {start_of(5), start_of(10)},
                                         {start_of(12), start_of(12)},
                                         {start_of(19), end_of(19)},
                                         {start_of(25), start_of(25)}};
  editor::set_selections(ed, sels, 0);
  EXPECT_EQ(ui::selections_in_view(view), (std::pair<int64_t, int64_t>{1, 4}));
}

TEST_F(View_Test, RevealKeepsContextAndCentresJumps) {
  open_lines(200);
  view.text_h = 200;  // ten rows
  view.scroll = {0, 0, 0};
  // Moving the caret one line below the last visible row scrolls so three rows remain below.
  editor::select_range(ed, start_of(10), start_of(10));
  view.reveal = true;
  ui::view_reveal(view);
  EXPECT_EQ(view.scroll.line, 4);
  EXPECT_FALSE(view.reveal);
  // A jump far below with reveal_centred puts the line in the middle.
  editor::select_range(ed, start_of(150), start_of(150));
  view.reveal = view.reveal_centred = true;
  ui::view_reveal(view);
  EXPECT_EQ(view.scroll, (ui::Scroll{145, 0, 0}));
  EXPECT_FALSE(view.reveal_centred);
  // A caret inside a fold unfolds it.
  view.folds = {{end_of(160), end_of(170)}};
  editor::select_range(ed, start_of(165), start_of(165));
  view.reveal = true;
  ui::view_reveal(view);
  EXPECT_TRUE(view.folds.empty());
  // Horizontally: a caret past the right margin scrolls it into view with room after it.
  editor::select_range(ed, start_of(1) + 6, start_of(1) + 6);
  view.text_w = 40;
  view.scroll_x = 0;
  view.reveal = true;
  ui::view_reveal(view);
  EXPECT_FLOAT_EQ(view.scroll_x, 60 - 40 + 120);
}

// Shift with a mouse wheel that has no sideways axis scrolls sideways; a trackpad's own sideways
// motion, or one already sideways, keeps its axes.
TEST_F(View_Test, ShiftWheelScrollsSideways) {
  open(std::string(300, 'x') + "\n" + std::string(99, '\n'));
  view.widest_column = 300;
  ui::Wheel_Input in;
  in.dt = 1.0f / 60;
  in.now = 1000000000;
  in.wheel = -1;
  in.shift = true;
  ui::view_wheel(view, in);
  EXPECT_EQ(view.scroll, (ui::Scroll{0, 0, 0}));
  EXPECT_FLOAT_EQ(view.scroll_x, 30) << "three columns per wheel unit";
  in.now += 1000000000;
  in.wheel = 1;
  ui::view_wheel(view, in);
  EXPECT_FLOAT_EQ(view.scroll_x, 0) << "and back";
  in.now += 1000000000;
  in.shift = false;
  in.wheel = -1;
  ui::view_wheel(view, in);
  EXPECT_EQ(view.scroll, (ui::Scroll{3, 0, 0})) << "without Shift the wheel scrolls down";
  EXPECT_FLOAT_EQ(view.scroll_x, 0);
}

TEST_F(View_Test, WheelLocksTheAxisForOneGesture) {
  open(std::string(300, 'x') + "\n" + std::string(99, '\n'));
  view.widest_column = 300;
  const int64_t ms = 1000000;
  ui::Wheel_Input in;
  in.dt = 1.0f / 60;
  // A diagonal swipe that starts mostly horizontally stays horizontal.
  in.now = 1000 * ms;
  in.wheel = -0.2f;
  in.wheel_h = -1;
  ui::view_wheel(view, in);
  EXPECT_TRUE(view.wheel_horizontal);
  EXPECT_FLOAT_EQ(view.scroll_x, 30);
  in.now += 100 * ms;
  in.wheel = -2;
  in.wheel_h = -0.1f;
  ui::view_wheel(view, in);
  EXPECT_EQ(view.scroll, (ui::Scroll{0, 0, 0})) << "still locked to the horizontal axis";
  EXPECT_FLOAT_EQ(view.scroll_x, 33);
  // After a pause of 150 ms the next event chooses again.
  in.now += 151 * ms;
  ui::view_wheel(view, in);
  EXPECT_FALSE(view.wheel_horizontal);
  EXPECT_EQ(view.scroll, (ui::Scroll{6, 0, 0})) << "three rows per wheel unit";
  EXPECT_FLOAT_EQ(view.scroll_x, 33);
  // Horizontal scrolling stops at the widest line.
  in.now += 500 * ms;
  in.wheel = 0;
  in.wheel_h = -1000;
  ui::view_wheel(view, in);
  EXPECT_FLOAT_EQ(view.scroll_x, 8 + 10 * 301 - 800);
}

TEST_F(View_Test, ElasticEdgeAndSpring) {
  open_lines(100);
  ui::Wheel_Input in;
  in.phased = true;
  in.touching = true;
  in.dt = 1.0f / 60;
  in.now = 1;
  // A pull of 100 pixels past the top: the offset is rubber(100), less than three rows.
  in.wheel = 100.0f / 60;  // 100 pixels up
  ui::view_wheel(view, in);
  EXPECT_EQ(view.scroll, (ui::Scroll{0, 0, 0}));
  EXPECT_NEAR(view.overscroll, -ui::rubber(view, 100), 0.01f);
  EXPECT_LT(std::fabs(view.overscroll), 60);
  EXPECT_GT(std::fabs(view.overscroll), 0);
  EXPECT_TRUE(view.overscrolled);
  // Fingers off: the spring brings it back to 0 and stops.
  in.touching = false;
  in.wheel = 0;
  int frames = 0;
  while (ui::view_wheel(view, in) && frames < 1000) frames++;
  EXPECT_LT(frames, 200);
  EXPECT_EQ(view.overscroll, 0);
  EXPECT_EQ(view.overscroll_velocity, 0);
  EXPECT_FALSE(view.overscrolled);
}

// A middle click puts the caret at the click and asks its owner to paste the primary selection
// there; with that off, a middle-button drag selects a box.
TEST_F(View_Test, MiddleClickPastesOrDragsABox) {
  open_lines(20);
  layout();
  editor::select_range(ed, start_of(1), start_of(2));
  ui::Mouse_Input m = at(4, 2);
  m.clicked[2] = m.down[2] = true;
  ui::view_mouse(view, m);
  EXPECT_TRUE(view.primary_paste_request);
  EXPECT_EQ(view.drag_mode, ui::Drag_Mode::None);
  ASSERT_EQ(ed.selections.size(), 1u);
  EXPECT_EQ(ed.selections[0], (editor::Selection{start_of(4) + 2, start_of(4) + 2}));

  view.primary_paste_request = false;
  view.middle_click_pastes = false;
  ui::view_mouse(view, m);
  EXPECT_FALSE(view.primary_paste_request);
  EXPECT_EQ(view.drag_mode, ui::Drag_Mode::Column);
  m = at(6, 4);
  m.down[2] = true;
  ui::view_mouse(view, m);
  EXPECT_EQ(ed.selections.size(), 3u) << "a box over lines 4 to 6";
}

TEST_F(View_Test, MouseClicksDragsAndContextClick) {
  open_lines(100);
  layout();
  // A triple click then a drag selects whole lines from the clicked line to the one under the mouse.
  ui::Mouse_Input m = at(2, 1);
  m.clicked[0] = m.down[0] = true;
  m.click_count = 3;
  ui::view_mouse(view, m);
  EXPECT_EQ(view.drag_mode, ui::Drag_Mode::Lines);
  m = at(4, 3);
  m.down[0] = true;
  ui::view_mouse(view, m);
  ASSERT_EQ(ed.selections.size(), 1u);
  EXPECT_EQ(ed.selections[0].start(), start_of(2));
  EXPECT_EQ(ed.selections[0].end(), start_of(5));
  // Dragging above the view scrolls up by half the overshoot per frame.
  view.scroll = {50, 0, 0};
  layout();
  m = at(50, 0);
  m.y = -40;
  m.down[0] = true;
  ui::view_mouse(view, m);
  EXPECT_EQ(view.scroll, (ui::Scroll{49, 0, 0}));
  m.down[0] = false;
  ui::view_mouse(view, m);
  EXPECT_EQ(view.drag_mode, ui::Drag_Mode::None);

  // Right click inside a selection keeps it; elsewhere it moves the caret; both ask for the menu.
  layout();
  editor::select_range(ed, start_of(51), start_of(53));
  m = at(52, 2);
  m.clicked[1] = true;
  ui::view_mouse(view, m);
  EXPECT_EQ(ed.selections[0].start(), start_of(51));
  EXPECT_EQ(ed.selections[0].end(), start_of(53));
  EXPECT_TRUE(view.menu_request);
  view.menu_request = false;
  m = at(56, 2);
  m.clicked[1] = true;
  ui::view_mouse(view, m);
  EXPECT_EQ(ed.selections[0].head, start_of(56) + 2);
  EXPECT_TRUE(ed.selections[0].empty());
  EXPECT_TRUE(view.menu_request);

  // Alt-click adds a cursor; a double click selects a word; alt+shift drags a box.
  m = at(58, 1);
  m.clicked[0] = true;
  m.alt = true;
  ui::view_mouse(view, m);
  EXPECT_EQ(ed.selections.size(), 2u);
  m = at(52, 1);
  m.clicked[0] = m.down[0] = true;
  m.click_count = 2;
  ui::view_mouse(view, m);
  ASSERT_EQ(ed.selections.size(), 1u);
  EXPECT_EQ(ed.selections[0].start(), start_of(52));
  EXPECT_EQ(ed.selections[0].end(), start_of(52) + 4);
  editor::select_range(ed, start_of(51) + 1, start_of(51) + 1);
  m = at(54, 3);
  m.clicked[0] = m.down[0] = true;
  m.alt = m.shift = true;
  ui::view_mouse(view, m);
  EXPECT_EQ(view.drag_mode, ui::Drag_Mode::Column);
  EXPECT_EQ(ed.selections.size(), 4u);
  EXPECT_EQ(ed.selections[3].start(), start_of(54) + 1);
  EXPECT_EQ(ed.selections[3].end(), start_of(54) + 3);

  // A move and the release in one frame: the selection reaches the release point.
  m = at(55, 1);
  m.clicked[0] = m.down[0] = true;
  ui::view_mouse(view, m);
  m = at(57, 4);
  ui::view_mouse(view, m);
  EXPECT_EQ(view.drag_mode, ui::Drag_Mode::None);
  ASSERT_EQ(ed.selections.size(), 1u);
  EXPECT_EQ(ed.selections[0].anchor, start_of(55) + 1);
  EXPECT_EQ(ed.selections[0].head, start_of(57) + 4);
}

}

namespace {

TEST(Style_At, SpansThenOverridesWithForwardCursors) {
  const theme::Theme *t = theme::find("Catppuccin Mocha");
  ASSERT_NE(t, nullptr);
  syntax::set_syntax_styles(ui::syntax_theme, t->syntax);
  const int32_t keyword = syntax::capture_id("keyword"), comment = syntax::capture_id("comment");
  ASSERT_GE(keyword, 0);
  ASSERT_GE(comment, 0);
  const uint32_t keyword_colour = syntax::capture_style(ui::syntax_theme, uint16_t(keyword)).colour;
  const syntax::Capture_Style comment_style = syntax::capture_style(ui::syntax_theme, uint16_t(comment));
  ASSERT_NE(keyword_colour, 0u);
  ui::View view;
  view.spans = {{0, 3, uint16_t(keyword)}, {5, 9, uint16_t(comment)}};
  ui::Style_Override override_style;
  override_style.start = 6;
  override_style.end = 7;
  override_style.style.colour = 0x11223344;
  override_style.style.bytes[0] = 2;
  std::vector<ui::Style_Override> overrides = {override_style};
  view.style_overrides = overrides;
  const ui::Text_Style def{0xFFFFFFFF, {}};
  struct Case {
    int64_t offset;
    uint32_t colour;
    uint8_t font_style;
  } cases[] = {
      {0, keyword_colour, 0},
      {2, keyword_colour, 0},
      {3, def.colour, 0},
      {5, comment_style.colour ? comment_style.colour : def.colour, uint8_t(comment_style.font_style)},
      {6, 0x11223344, 2},
      {7, comment_style.colour ? comment_style.colour : def.colour, uint8_t(comment_style.font_style)},
      {9, def.colour, 0},
  };
  size_t si = 0, oi = 0;
  for (const Case &c : cases) {
    const ui::Text_Style s = ui::style_at(view, si, oi, c.offset, def);
    EXPECT_EQ(s.colour, c.colour) << c.offset;
    EXPECT_EQ(s.bytes[0], c.font_style) << c.offset;
  }
}

}

// Each blinking style's look and next change at points of its 1.06 s cycle (ms after the caret
// last changed): the deadline a window sets is exactly the next change, so one frame per change.
TEST(Caret_Look, EachStyleHoldsUntilItsNextChange) {
  using B = ui::Caret_Blinking;
  struct Row {
    B style;
    int64_t at_ms;
    float alpha, height;
    int64_t next_ms;  // 0: never
  } rows[] = {
      {B::Blink, 0, 1, 1, 530},
      {B::Blink, 529, 1, 1, 530},
      {B::Blink, 530, 0, 1, 1060},
      {B::Blink, 1059, 0, 1, 1060},
      {B::Blink, 1060, 1, 1, 1590},
      {B::Blink, -5, 1, 1, 530},
      {B::Solid, 0, 1, 1, 0},
      {B::Solid, 700, 1, 1, 0},
      // "smooth": shown until 350 ms, then two steps of 90 ms down; hidden until 880, two up.
      {B::Smooth, 100, 1, 1, 350},
      {B::Smooth, 350, 2.f / 3, 1, 440},
      {B::Smooth, 439, 2.f / 3, 1, 440},
      {B::Smooth, 440, 1.f / 3, 1, 530},
      {B::Smooth, 530, 0, 1, 880},
      {B::Smooth, 900, 1.f / 3, 1, 970},
      {B::Smooth, 1059, 2.f / 3, 1, 1060},
      {B::Smooth, 1061, 1, 1, 1410},
      // "phase": steps of 150 ms from 230 ms, eased at both ends.
      {B::Phase, 230, 20.f / 27, 1, 380},
      {B::Phase, 400, 7.f / 27, 1, 530},
      {B::Phase, 600, 0, 1, 760},
      // "expand": the height steps, the caret stays opaque until hidden.
      {B::Expand, 360, 1, 2.f / 3, 440},
      {B::Expand, 520, 1, 1.f / 3, 530},
      {B::Expand, 600, 0, 0, 880},
  };
  for (const Row &r : rows) {
    const ui::Caret_Look look = ui::caret_look(r.style, r.at_ms * 1'000'000);
    const std::string what = "style " + std::to_string(int(r.style)) + " at " + std::to_string(r.at_ms) + " ms";
    EXPECT_FLOAT_EQ(look.alpha, r.alpha) << what;
    EXPECT_FLOAT_EQ(look.height, r.height) << what;
    EXPECT_EQ(look.next, r.next_ms * 1'000'000) << what;
  }
}
