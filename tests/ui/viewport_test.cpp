/*
 * Checks how a view's state becomes the viewport that cursor movement works with: rows per page,
 * wrap width, and a callback that reports lines hidden by folds. A fold is a byte range, mostly
 * built here from the end of one line to the end of a later one, so its first line stays visible.
 * The tests set the view's fields directly and draw nothing; the last one hands the viewport to
 * the editor's motions.
 */
#include "ui/view.h"

#include "editor/columns.h"
#include "editor/motions.h"
#include "editor/selection.h"
#include "text/buffer.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct ViewViewport : ::testing::Test {
  text::Buffer *buffer = nullptr;
  editor::Editor ed;
  ui::View view;

  void SetUp() override {
    std::string text;
    for (int i = 0; i < 12; i++) text += "line " + std::to_string(i) + "\n";
    buffer = text::buffer_from_string(text);
    editor::editor_init(ed, {buffer, {}});
    view.editor = &ed;
  }
  void TearDown() override {
    editor::editor_destroy(ed);
    text::buffer_destroy(buffer);
  }
  int64_t end_of(int64_t line) { return editor::content_end(ed, line); }
  int64_t start_of(int64_t line) { return text::line_start(buffer->root, line); }
  editor::Hidden_Lines hidden(int64_t line) { return ui::view_viewport_hidden(&view, line); }
};

TEST_F(ViewViewport, ViewportFromTheView) {
  view.row_height = 20;
  view.text_h = 99;
  view.wrap_column = 0;
  // With no folds the callback stays null; it appears together with its data pointer once a fold
  // exists.
  editor::Viewport vp = ui::view_viewport(view);
  // 99 / 20 is 4.95, and only whole rows count.
  EXPECT_EQ(vp.page_rows, 4);
  EXPECT_EQ(vp.wrap_width.value, 0);
  EXPECT_EQ(vp.hidden, nullptr);
  view.text_h = 5;  // less than a row: still one
  view.wrap_column = 40;
  view.folds.push_back({end_of(1), end_of(3)});
  vp = ui::view_viewport(view);
  EXPECT_EQ(vp.page_rows, 1);
  EXPECT_EQ(vp.wrap_width.value, 40);
  EXPECT_EQ(vp.hidden, &ui::view_viewport_hidden);
  EXPECT_EQ(vp.hidden_data, &view);
  view.row_height = 0;  // before the first frame
  EXPECT_EQ(ui::view_viewport(view).page_rows, 1);
}

TEST_F(ViewViewport, HiddenLinesOfOneFold) {
  view.folds.push_back({end_of(4), end_of(9)});
  for (int64_t line : {0, 1, 4, 10, 11, 12, 99}) EXPECT_FALSE(hidden(line).hidden) << line;
  for (int64_t line = 5; line <= 9; line++) {
    editor::Hidden_Lines h = hidden(line);
    EXPECT_TRUE(h.hidden) << line;
    EXPECT_EQ(h.first, 4);
    EXPECT_EQ(h.last, 9);
  }
  // A fold ending exactly at a line's start hides that line too.
  view.folds = {{end_of(0), start_of(2)}};
  EXPECT_TRUE(hidden(2).hidden);
  EXPECT_EQ(hidden(2).last, 2);
}

TEST_F(ViewViewport, HiddenRunsWidenOverNeighbouringFolds) {
  // One fold hides lines 3 to 6; a second starts on line 5 (inside the first) and hides 6 to 8;
  // a third, after a visible line 9, hides line 11.
  view.folds = {{end_of(2), end_of(6)}, {end_of(5), end_of(8)}, {end_of(10), end_of(11)}};
  for (int64_t line : {3, 4, 7, 8}) {
    editor::Hidden_Lines h = hidden(line);
    EXPECT_TRUE(h.hidden) << line;
    EXPECT_EQ(h.first, 2) << line;
    EXPECT_EQ(h.last, 8) << line;
  }
  EXPECT_FALSE(hidden(9).hidden);
  EXPECT_EQ(hidden(11).first, 10);
}

TEST_F(ViewViewport, MotionsAndCursorsSkipFolds) {
  view.folds.push_back({end_of(4), end_of(9)});
  editor::set_single(ed, start_of(4) + 2, start_of(4) + 2);
  editor::move(ed, editor::Motion::Down, false, ui::view_viewport(view));
  EXPECT_EQ(ed.selections[0].head, start_of(10) + 2);
  editor::move(ed, editor::Motion::Up, false, ui::view_viewport(view));
  EXPECT_EQ(ed.selections[0].head, start_of(4) + 2);
  editor::set_single(ed, start_of(7), start_of(7));
  editor::move_out_of_hidden(ed, ui::view_viewport(view));
  // The caret goes back to the fold's start, from 49 to 34, the end of the visible line.
  EXPECT_EQ(ed.selections[0].head, end_of(4));
  editor::add_cursor_vertical(ed, +1, ui::view_viewport(view));
  ASSERT_EQ(ed.selections.size(), 2u);
  EXPECT_EQ(text::line_of(buffer->root, ed.selections[1].head), 10);
}

}
